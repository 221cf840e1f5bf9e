#include "models/log.hpp"

namespace tollimerra {
namespace {

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json to_json(const LogIssue& issue) {
  Json object = Json::object();
  object["severity"] = issue.severity;
  object["message"] = issue.message;
  object["path"] = optional_text(issue.path);
  object["architecture"] = optional_text(issue.architecture);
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
