/*
 * Builds signed storage requests of any shape and words their failures. The shape and location go
 * to the signer, and the request is then put together from what the signer returns, so that what
 * is sent agrees with what was signed. Sending is left to the caller.
 */
#include "services/s3_requests.hpp"

namespace tollimerra::services::s3 {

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
  request.url = location.scheme + "://" + signed_upload.host + signed_upload.canonical_uri;
  // The query is appended exactly as it was signed; another order or encoding would break the
  // signature. Without one, no bare "?" is left on the URL.
  if (!signed_upload.canonical_query.empty()) request.url += "?" + signed_upload.canonical_query;
  request.headers.emplace_back("Content-Type", std::string(shape.content_type));
  // Without a length the header is left out, which differs from a length of zero, sent as "0".
  if (content_length) request.headers.emplace_back("Content-Length", std::to_string(*content_length));
  // This must be the same hash that was passed to the signer above.
  request.headers.emplace_back("x-amz-content-sha256", std::string(payload_hash));
  request.headers.emplace_back("x-amz-date", signed_upload.amz_date);
  request.headers.emplace_back("x-amz-security-token", submission.aws_session_token);
  request.headers.emplace_back("Authorization", signed_upload.authorization);
  return request;
}

std::string request_failure_text(std::string_view reason) { return "S3 upload request failed: " + std::string(reason); }

std::string status_failure_text(const HttpResponse& response) {
  return "S3 upload failed (HTTP " + std::to_string(response.status) + "): " + response.body;
}

}  // namespace tollimerra::services::s3
