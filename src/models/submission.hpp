#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tollimerra {

// The verdict as the UI sees it. Only the exact words "Accepted" and
// "Invalid" are verdicts; every other word (including "In Progress",
// "Rejected" and the empty text) means the submission is still in progress.
enum class SubmissionStatus { Accepted, Invalid, InProgress };

[[nodiscard]] SubmissionStatus status_from_service_word(std::string_view word);
[[nodiscard]] std::string_view to_text(SubmissionStatus status);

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
