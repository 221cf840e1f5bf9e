/*
 * Builds signed HTTP requests for the storage and turns its answers into errors with shared
 * wording. signed_storage_request takes the address, date and authorization from sign_upload,
 * while judge_storage_answer takes the outcome of sending a request and tells a failed transport
 * from a refused status. Each function works from its arguments alone, with no shared state.
 */
#include "services/upload/s3_requests.hpp"

#include "core/outside_text.hpp"
#include "services/http/http_errors.hpp"

namespace tollimerra::s3 {

HttpRequest signed_storage_request(const SubmitResponse& submission, const StorageLocation& location,
                                   const RequestShape& shape, std::string_view payload_hash,
                                   std::optional<std::uint64_t> content_length,
                                   std::chrono::system_clock::time_point now) {
  const SignedUpload signed_upload = sign_upload({
      .access_key_id = submission.aws_access_key_id,
      .secret_access_key = submission.aws_secret_access_key,
      .session_token = submission.aws_session_token,
      .bucket = submission.bucket,
      .object_key = submission.object,
      .payload_hash = payload_hash,
      .host_suffix = location.host_suffix,
      .now = now,
      .shape = shape,
  });
  HttpRequest request;
  request.method = std::string(shape.method);
  // The path and query are the very strings that were signed; encoding them again here would break
  // the match with the signature.
  request.url = location.scheme + "://" + signed_upload.host + signed_upload.canonical_uri;
  if (!signed_upload.canonical_query.empty()) request.url += "?" + signed_upload.canonical_query;
  request.headers.emplace_back("Content-Type", std::string(shape.content_type));
  // This tests for presence, not for a nonzero value: a given length of 0 still sends the header.
  if (content_length) request.headers.emplace_back("Content-Length", std::to_string(*content_length));
  request.headers.emplace_back("x-amz-content-sha256", std::string(payload_hash));
  request.headers.emplace_back("x-amz-date", signed_upload.amz_date);
  request.headers.emplace_back("x-amz-security-token", submission.aws_session_token);
  request.headers.emplace_back("Authorization", signed_upload.authorization);
  return request;
}

std::string request_failure_text(std::string_view reason) { return "S3 upload request failed: " + std::string(reason); }

std::string status_failure_text(const HttpResponse& response) {
  return "S3 upload failed (HTTP " + std::to_string(response.status) + "): " + outside_text(response.body);
}

// The empty reason leaves just the fixed opening words, which go before the transport's own
// message.
Error request_failure(Error transport) { return std::move(transport).prefixed(request_failure_text("")); }

Error status_failure(const HttpResponse& response) {
  return http_status_error_with_text(status_failure_text(response), response);
}

Status judge_storage_answer(const Result<HttpResponse>& response) {
  if (!response) return failure(request_failure(response.error()));
  // A redirect such as 307 is a failure here too, with its body quoted in the error.
  if (response->status < 200 || response->status > 299) return failure(status_failure(*response));
  return {};
}

std::string changed_after_hashing_text(std::uint64_t hashed_size, std::uint64_t size_now) {
  return request_failure_text("the file changed after it was hashed (" + std::to_string(hashed_size) + " bytes then, " +
                              std::to_string(size_now) + " now)");
}

Result<FileHandle> open_upload_file(const std::filesystem::path& path) {
  auto file = open_stream_file(path);
  if (!file) return failure("Failed to open file for upload: ", file.error());
  // The open handle moves out to the caller, who owns it from here.
  return std::move(*file);
}

}  // namespace tollimerra::s3
