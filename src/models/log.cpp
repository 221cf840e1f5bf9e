/*
 * Turns a log and its issues into nested JSON objects; `raw_text` is not copied, so a caller that
 * needs the exact bytes reads the field itself.
 */
#include "models/log.hpp"

namespace tollimerra {

Json to_json(const LogIssue& issue) {
  Json object = Json::object();
  object["severity"] = issue.severity;
  object["message"] = issue.message;
  // Assigned without a check, so the key exists even for an issue without a path.
  object["path"] = text_or_null(issue.path);
  object["architecture"] = text_or_null(issue.architecture);
  return object;
}

Json to_json(const NotarizationLog& log) {
  Json issues = Json::array();
  for (const auto& issue : log.issues) issues.push_back(to_json(issue));
  Json object = Json::object();
  object["status"] = log.status;
  object["status_summary"] = log.status_summary;
  object["status_code"] = log.status_code;
  object["issues"] = std::move(issues);
  return object;
}

}  // namespace tollimerra
