/*
 * Uploads one file to a bucket with a single signed PUT. The file is opened and measured, its
 * SHA-256 is computed, the request is signed over that hash, and then the open file is handed to
 * the HTTP client as the body. Each step needs the result of an earlier one, and the first failure
 * ends the upload with its text.
 */
#include "services/s3.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/system_error.hpp"
#include "services/crypto.hpp"
#include "services/http_errors.hpp"
#include "services/s3_signing.hpp"

namespace tollimerra {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The host part of "host[:port]".
std::string_view without_port(std::string_view host) {
  // A bracketed IPv6 address has colons of its own, so the cut is at the bracket: "[::1]:9000"
  // gives "[::1]", brackets kept, while "localhost:9000" is cut at its last colon.
  if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.rfind(':') == std::string_view::npos ? host.size() : host.rfind(':'));
}

bool is_loopback_host(std::string_view host_and_port) {
  std::string_view host = without_port(host_and_port);
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") || host == "[::1]";
}

}  // namespace

S3Uploader::S3Uploader(Endpoints endpoints, HttpClientFactory http, std::chrono::milliseconds timeout, Clock clock)
    : endpoints_(std::move(endpoints)), http_(std::move(http)), timeout_(timeout), clock_(std::move(clock)) {}

Status S3Uploader::upload_to_s3(const std::filesystem::path& file, const SubmitResponse& submission) const {
  // One clock reading gives both the date stamp and the request date-time.
  const auto now = clock_();
  const std::string host = submission.bucket + endpoints_.s3_endpoint_suffix;

  // The "e" sets close-on-exec, so a program started meanwhile does not inherit the descriptor.
  std::unique_ptr<std::FILE, FileCloser> handle(std::fopen(file.c_str(), "rbe"));
  if (!handle) return failure("Failed to open file for upload: " + system_error_text(errno));
  struct stat metadata {};
  // Measuring the open handle, not the path, ties the length to the very file that is streamed,
  // even if the path is replaced meanwhile.
  if (::fstat(::fileno(handle.get()), &metadata) != 0) {
    return failure("Failed to read file metadata: " + system_error_text(errno));
  }
  const auto length = static_cast<std::uint64_t>(metadata.st_size);

  // The hash goes into the signature, so the whole file is read once here before any of it is
  // sent.
  auto payload_hash = services::crypto::compute_sha256(file);
  if (!payload_hash) return failure(payload_hash.error());

  const services::s3::SignedUpload signed_upload = services::s3::sign_upload({
      .access_key_id = submission.aws_access_key_id,
      .secret_access_key = submission.aws_secret_access_key,
      .session_token = submission.aws_session_token,
      .bucket = submission.bucket,
      .object_key = submission.object,
      .payload_hash = *payload_hash,
      .host_suffix = endpoints_.s3_endpoint_suffix,
      .now = now,
  });

  // Plain http exists for stand-ins on this machine; the real bucket is
  // only ever reached over https.
  const bool plain_http = endpoints_.s3_scheme == "http";
  // The check sees bucket and suffix joined, so a bucket "b" with the suffix ".localhost:9000"
  // passes as "b.localhost".
  if (plain_http && !is_loopback_host(host)) {
    return failure("S3 upload request failed: plain http is allowed for loopback hosts only, not " + host);
  }
  // Any scheme setting other than exactly "http" ends up as https.
  const std::string scheme = plain_http ? "http" : "https";
  auto client = client_with_timeout(http_, timeout_, endpoints_, {scheme});
  if (!client) return failure(client.error());

  // The date, hash and token sent must be the ones given to or returned by the signer, or the
  // service computes another signature and refuses the request. The body borrows the handle, which
  // stays open until this method returns.
  HttpRequest request{
      .method = "PUT",
      .url = scheme + "://" + signed_upload.host + signed_upload.canonical_uri,
      .headers =
          {
              {"Content-Type", std::string(services::s3::upload_content_type)},
              {"Content-Length", std::to_string(length)},
              {"x-amz-content-sha256", *payload_hash},
              {"x-amz-date", signed_upload.amz_date},
              {"x-amz-security-token", submission.aws_session_token},
              {"Authorization", signed_upload.authorization},
          },
      .file_body = FileBody{handle.get(), length},
  };
  auto response = (*client)->send(request);
  if (!response) return failure("S3 upload request failed: " + response.error());
  // Only 2xx counts as stored; a redirect that reaches this point is a failure too.
  if (response->status < 200 || response->status > 299) {
    return failure("S3 upload failed (HTTP " + std::to_string(response->status) + "): " + response->body);
  }
  return {};
}

}  // namespace tollimerra
