#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_services.hpp"
#include "core/result.hpp"
#include "services/history/local_store.hpp"
#include "services/notary/submission_resumption.hpp"

namespace tollimerra {

// The newest pending submission of this machine that this process could
// claim (no running process works on it); nothing when none is left.
[[nodiscard]] Result<std::optional<history::JournalSubmission>> claim_latest_unfinished(
    history::SubmissionJournal& journal);

// Takes up a claimed submission with the process's services and active key
// (see take_up_submission).
[[nodiscard]] Result<TakenUp> take_up(const CommandServices& services, const history::JournalSubmission& row);

// What the window and `serve` do as they start: each pending submission
// whose upload a process left unfinished, oldest first, is claimed and
// taken up; those already uploaded are followed by the page through the
// service's history. Answers one line per submission for the user.
[[nodiscard]] std::vector<std::string> finish_unfinished_uploads(const CommandServices& services);

}  // namespace tollimerra
