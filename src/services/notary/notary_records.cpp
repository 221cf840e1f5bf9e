/*
 * Turns the notary service's JSON answers into the program's records and builds the body of the
 * create request. The tree parsers read the text with the strict reader, then take out one member
 * after another and return the first failure, so a caller gets a complete record or an error.
 * Submit, status and log link answers share read_single_data, while the developer log has its
 * members at the top level. A history goes through the single pass first and the tree only when
 * that answers nothing.
 */
#include "services/notary/notary_records.hpp"

#include "core/json.hpp"
#include "core/strict_json.hpp"
#include "services/notary/history_one_pass.hpp"

namespace tollimerra::notary_records {
namespace {

namespace sj = strict_json;

// Every record of the service nests its payload as {"data": {"id", "attributes": {...}}}.
struct DataRecord {
  std::string id;
  // Points into the parsed document and does not own it: the document must stay alive, unchanged,
  // for as long as the record is used. The parsers keep it as a local for this.
  const nlohmann::json* attributes;
};

// The id is checked before the attributes, so an element lacking both is reported for its id.
Result<DataRecord> read_data_record(const nlohmann::json& data, std::string_view where) {
  auto id = sj::required_string(data, "id", where);
  if (!id) return failure(id.error());
  auto attributes = sj::required_object(data, "attributes", where);
  if (!attributes) return failure(attributes.error());
  return DataRecord{std::move(*id), *attributes};
}

Result<DataRecord> read_single_data(const nlohmann::json& document) {
  auto data = sj::required_object(document, "data", "the response");
  if (!data) return failure(data.error());
  return read_data_record(**data, "data");
}

}  // namespace

Result<SubmitResponse> parse_submit_response(std::string_view body) {
  auto document = sj::parse(body);
  if (!document) return failure(document.error());
  auto data = read_single_data(*document);
  if (!data) return failure(data.error());
  SubmitResponse response{.id = std::move(data->id)};
  // Pairs each required key with the field it fills. The order decides which fault is reported:
  // when both bucket and object are missing, the error is about bucket.
  const std::pair<const char*, std::string*> members[] = {
      {"awsAccessKeyId", &response.aws_access_key_id},
      {"awsSecretAccessKey", &response.aws_secret_access_key},
      {"awsSessionToken", &response.aws_session_token},
      {"bucket", &response.bucket},
      {"object", &response.object},
  };
  for (const auto& [key, target] : members) {
    auto value = sj::required_string(*data->attributes, key, "attributes");
    if (!value) return failure(value.error());
    *target = std::move(*value);
  }
  return response;
}

// Answers the service's word as it came; NotaryClient::get_status turns it into a
// SubmissionStatus.
Result<std::string> parse_status_response(std::string_view body) {
  auto document = sj::parse(body);
  if (!document) return failure(document.error());
  auto data = read_single_data(*document);
  if (!data) return failure(data.error());
  auto status = sj::required_string(*data->attributes, "status", "attributes");
  if (!status) return failure(status.error());
  // Not used, but part of the record: an answer without them is not one.
  for (const char* key : {"name", "createdDate"}) {
    if (auto value = sj::required_string(*data->attributes, key, "attributes"); !value) return failure(value.error());
  }
  return status;
}

Result<std::vector<SubmissionSummary>> parse_history_response(std::string_view body) {
  // A history can run to tens of megabytes: the usual answer is read without
  // a tree, and only one the single pass is unsure of is read again whole.
  if (auto summaries = read_history_in_one_pass(body)) return std::move(*summaries);
  // An empty optional is no verdict on the answer: a well-formed history that is merely nested too
  // deep for the single pass still succeeds here, and a faulty one gets its error text here.
  return parse_history_tree(body);
}

// The single pass promises the same summaries as this function and to accept nothing this one
// refuses, so a change to the required members or to how a status is mapped has to be made in
// both.
Result<std::vector<SubmissionSummary>> parse_history_tree(std::string_view body) {
  auto document = sj::parse(body);
  if (!document) return failure(document.error());
  auto data = sj::required_array(*document, "data", "the response");
  if (!data) return failure(data.error());
  std::vector<SubmissionSummary> summaries;
  summaries.reserve((*data)->size());
  for (const auto& element : **data) {
    auto record = read_data_record(element, "an element of data");
    // One bad element fails the whole history, so the user never sees a list with entries silently
    // left out.
    if (!record) return failure(record.error());
    SubmissionSummary summary{.id = std::move(record->id)};
    auto name = sj::required_string(*record->attributes, "name", "attributes");
    if (!name) return failure(name.error());
    auto status = sj::required_string(*record->attributes, "status", "attributes");
    if (!status) return failure(status.error());
    auto created = sj::required_string(*record->attributes, "createdDate", "attributes");
    if (!created) return failure(created.error());
    summary.name = std::move(*name);
    summary.status = status_from_service_word(*status);
    summary.created_date = std::move(*created);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

// The link is only known to be a string here; NotaryClient::get_log limits the schemes it may be
// followed over.
Result<std::string> parse_log_url_response(std::string_view body) {
  auto document = sj::parse(body);
  if (!document) return failure(document.error());
  auto data = read_single_data(*document);
  if (!data) return failure(data.error());
  return sj::required_string(*data->attributes, "developerLogUrl", "attributes");
}

// Leaves raw_text unset: get_log moves the body into it once parsing has succeeded, since the body
// is still being read here.
Result<NotarizationLog> parse_developer_log(std::string_view body) {
  auto document = sj::parse(body);
  if (!document) return failure(document.error());
  NotarizationLog log;
  auto status = sj::required_string(*document, "status", "the log");
  if (!status) return failure(status.error());
  auto summary = sj::required_string(*document, "statusSummary", "the log");
  if (!summary) return failure(summary.error());
  auto code = sj::required_int32(*document, "statusCode", "the log");
  if (!code) return failure(code.error());
  log.status = std::move(*status);
  log.status_summary = std::move(*summary);
  log.status_code = *code;

  // A log without issues may leave the member out or set it to null; both answer a log with an
  // empty list. An empty object in its place is an error.
  auto issues = document->find("issues");
  if (issues == document->end() || issues->is_null()) return log;
  if (!issues->is_array()) return failure("member \"issues\" of the log is not an array");
  for (const auto& element : *issues) {
    LogIssue issue;
    auto severity = sj::required_string(element, "severity", "an issue");
    if (!severity) return failure(severity.error());
    auto message = sj::required_string(element, "message", "an issue");
    if (!message) return failure(message.error());
    // A path or architecture that the reader reports as faulty fails the whole log, just as a bad
    // required member does.
    auto path = sj::optional_string(element, "path", "an issue");
    if (!path) return failure(path.error());
    auto architecture = sj::optional_string(element, "architecture", "an issue");
    if (!architecture) return failure(architecture.error());
    issue.severity = std::move(*severity);
    issue.message = std::move(*message);
    issue.path = std::move(*path);
    issue.architecture = std::move(*architecture);
    log.issues.push_back(std::move(issue));
  }
  return log;
}

std::string submit_request_body(const std::string& sha256, const std::string& submission_name) {
  Json body = Json::object();
  body["sha256"] = sha256;
  body["submissionName"] = submission_name;
  // A file name need not be valid UTF-8, and dump by default throws on bytes that are not. With
  // replace, such a byte is sent as U+FFFD, so the name at the service can differ from the one on
  // disk. The -1 keeps the body on one line.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tollimerra::notary_records
