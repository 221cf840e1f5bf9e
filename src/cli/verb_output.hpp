#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "models/credential.hpp"
#include "models/log.hpp"
#include "models/submission.hpp"
#include "services/history/local_store.hpp"
#include "services/history/merged_history.hpp"

namespace tollimerra {

// Text from the service or a file name made safe for a terminal: control
// characters (escape sequences among them) become U+FFFD, so nothing the
// service says can colour, move or clear the user's terminal.
[[nodiscard]] std::string printable(std::string_view text);

// One line per issue of a developer log, for standard error:
// "error: Contents/MacOS/App: The binary is not signed. (arm64)".
[[nodiscard]] std::string log_issue_lines(const NotarizationLog& log);

// The history for people: id, status, date and name, one submission a line.
[[nodiscard]] std::string history_lines(const std::vector<SubmissionSummary>& history);

// A submission of the local store as `jobs --json` lists it.
[[nodiscard]] Json job_object(const history::JournalSubmission& row);

// A row of the merged history as `history --all --json` lists it: the
// service's members, and "local" plus the file for what this machine made.
[[nodiscard]] Json history_entry_object(const history::HistoryEntry& entry);

// The keys for people: key id, issuer, label, the active one marked.
[[nodiscard]] std::string key_lines(const std::vector<CredentialSummary>& keys);

// The JSON object of submit, wait and status: {"id", "status"} and, when a
// wait ran out of time, "timedOut": true; with the log's issues when the
// verdict is Invalid and the log could be read.
[[nodiscard]] Json submission_object(const std::string& id, SubmissionStatus status, bool timed_out = false,
                                     const std::optional<NotarizationLog>& log = std::nullopt);

// The one JSON object of a verb that failed, with --json:
// {"error": {"text": TEXT, "kind": "NotFound"}} and "id" when a submission
// exists. The kind is error_kind_name()'s, for scripts to decide on.
[[nodiscard]] Json failure_object(const Error& error, const std::optional<std::string>& id = std::nullopt);

// The keys as `keys list --json` prints them:
// {"keys": [{"keyId", "issuerId", "label", "active"}]}.
[[nodiscard]] Json keys_object(const std::vector<CredentialSummary>& keys);

// Compact JSON with invalid UTF-8 replaced, then a line feed.
[[nodiscard]] std::string json_line(const Json& value);

}  // namespace tollimerra
