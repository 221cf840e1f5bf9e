#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tollimerra {

// A submission's state as the service reports it. Only the exact words
// "Accepted", "Invalid" and "Rejected" are verdicts, and only "Accepted" a
// good one; every other word (including "In Progress" and the empty text)
// means the submission is still in progress.
enum class SubmissionStatus { Accepted, Invalid, Rejected, InProgress };

[[nodiscard]] SubmissionStatus status_from_service_word(std::string_view word);

// The status as a history record writes it: "Accepted", "Invalid",
// "Rejected" or "InProgress".
[[nodiscard]] std::string_view to_text(SubmissionStatus status);

// The status as check_status answers it, one of its three values, so its
// callers keep working: a rejection is as final and as failed as "Invalid".
[[nodiscard]] std::string_view verdict_text(SubmissionStatus status);

// Whether the service has decided: nothing will change any more.
[[nodiscard]] bool is_final(SubmissionStatus status);

struct SubmissionSummary {
  std::string id;
  std::string name;
  SubmissionStatus status = SubmissionStatus::InProgress;
  std::string created_date;  // as the service wrote it; never parsed here
};

[[nodiscard]] Json to_json(const SubmissionSummary& summary);

// What creating a submission answers: where and with which temporary
// credentials the file is uploaded. Lives in memory only.
struct SubmitResponse {
  std::string id;
  std::string aws_access_key_id;
  std::string aws_secret_access_key;
  std::string aws_session_token;
  std::string bucket;
  std::string object;
};

}  // namespace tollimerra
