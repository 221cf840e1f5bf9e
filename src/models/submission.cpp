/*
 * Maps the service's words to the enum and the enum to text; this is no round trip, as "In
 * Progress" comes back as "InProgress".
 */
#include "models/submission.hpp"

namespace tollimerra {

SubmissionStatus status_from_service_word(std::string_view word) {
  // The match is exact: "accepted" falls through to InProgress and so does not count as final.
  if (word == "Accepted") return SubmissionStatus::Accepted;
  if (word == "Invalid") return SubmissionStatus::Invalid;
  if (word == "Rejected") return SubmissionStatus::Rejected;
  return SubmissionStatus::InProgress;
}

std::string_view to_text(SubmissionStatus status) {
  switch (status) {
    case SubmissionStatus::Accepted:
      return "Accepted";
    case SubmissionStatus::Invalid:
      return "Invalid";
    case SubmissionStatus::Rejected:
      return "Rejected";
    case SubmissionStatus::InProgress:
      return "InProgress";
  }
  // Reached only by a value outside the enumerators.
  return "InProgress";
}

std::string_view verdict_text(SubmissionStatus status) {
  return status == SubmissionStatus::Rejected ? to_text(SubmissionStatus::Invalid) : to_text(status);
}

bool is_final(SubmissionStatus status) { return status != SubmissionStatus::InProgress; }

Json to_json(const SubmissionSummary& summary) {
  Json object = Json::object();
  object["id"] = summary.id;
  object["name"] = summary.name;
  // Uses `to_text`, not `verdict_text`, so a rejection stays distinct from "Invalid" here.
  object["status"] = std::string(to_text(summary.status));
  object["created_date"] = summary.created_date;
  return object;
}

}  // namespace tollimerra
