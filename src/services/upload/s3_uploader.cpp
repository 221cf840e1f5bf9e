#include "services/upload/s3_uploader.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <variant>

#include "platform/stream_file.hpp"
#include "services/crypto/crypto.hpp"
#include "services/http/http_errors.hpp"
#include "services/retry/retry_policy.hpp"
#include "services/upload/s3_endpoint.hpp"
#include "services/upload/s3_multipart.hpp"
#include "services/upload/s3_requests.hpp"
#include "services/upload/s3_signing.hpp"
#include "services/upload/upload_plan.hpp"

namespace tollimerra {
namespace {

// How long an interrupted process waits for the storage to take the abort
// of its upload in parts.
constexpr std::chrono::milliseconds abort_timeout{10'000};

// Plain http exists for stand-ins on this machine; the real bucket is only
// ever reached over https.
// The bucket name becomes part of the host, so it is checked before any
// request is made with it.
Result<s3::StorageLocation> storage_location(const Endpoints& endpoints, const SubmitResponse& submission) {
  if (auto named = s3::check_bucket_name(submission.bucket); !named) return failure(named.error());
  const std::string host = submission.bucket + endpoints.s3_endpoint_suffix;
  const bool plain_http = endpoints.s3_scheme == "http";
  if (plain_http && !s3::is_loopback_host(host)) {
    return failure("S3 upload request failed: plain http is allowed for loopback hosts only, not " + host);
  }
  return s3::StorageLocation{.scheme = plain_http ? "http" : "https", .host_suffix = endpoints.s3_endpoint_suffix};
}

}  // namespace

std::optional<std::uint64_t> part_size_for_upload(std::uint64_t file_size) {
  const auto plan = s3::plan_parts(file_size);
  if (!plan) return std::nullopt;
  return plan->part_size;
}

S3Uploader::S3Uploader(Endpoints endpoints, HttpClientFactory http, std::chrono::milliseconds timeout, Clock clock,
                       std::shared_ptr<InterruptionCleanup> interruption_cleanup)
    : endpoints_(std::move(endpoints)),
      http_(std::move(http)),
      timeout_(timeout),
      clock_(std::move(clock)),
      interruption_cleanup_(std::move(interruption_cleanup)) {}

Status S3Uploader::upload_to_s3(const std::filesystem::path& file, const SubmitResponse& submission,
                                const crypto::FileDigests& digests, const BytesSent& on_bytes_sent,
                                const UploadResumption& resumption) const {
  const auto plan = s3::plan_parts(digests.size);
  if (!plan) return put_whole_file(file, submission, digests, on_bytes_sent);

  auto location = storage_location(endpoints_, submission);
  if (!location) return failure(location.error());
  const s3::MultipartUpload upload(
      submission, *location,
      {
          .make_client =
              [this, scheme = location->scheme] { return client_with_timeout(http_, timeout_, endpoints_, {scheme}); },
          .make_interruption_client =
              [this, scheme = location->scheme] {
                return client_with_timeout(http_, std::min(timeout_, abort_timeout), endpoints_, {scheme});
              },
          .clock = clock_,
          .on_bytes_sent = on_bytes_sent,
          .interruption_cleanup = interruption_cleanup_,
          .on_upload_begun = resumption.on_upload_begun,
          .on_part_stored = resumption.on_part_stored,
      });
  auto sent = upload.run(file, digests, *plan, resumption.earlier_upload_id);
  if (sent) return {};
  if (sent.error().kind == s3::MultipartFailureKind::CreationRefused) {
    return put_whole_file(file, submission, digests, on_bytes_sent);
  }
  return failure(std::move(sent.error().error));
}

Status S3Uploader::put_whole_file(const std::filesystem::path& file, const SubmitResponse& submission,
                                  const crypto::FileDigests& digests, const BytesSent& on_bytes_sent) const {
  auto opened = s3::open_upload_file(file);
  if (!opened) return failure(opened.error());
  const s3::FileHandle handle = std::move(*opened);
  auto size = stream_file_size(handle.get());
  if (!size) return failure("Failed to read file metadata: ", size.error());
  const std::uint64_t length = *size;
  // Sent anyway, the object would not match the digest the submission was
  // created with.
  if (length != digests.size) return failure(s3::changed_after_hashing_text(digests.size, length));

  auto location = storage_location(endpoints_, submission);
  if (!location) return failure(location.error());
  auto client = client_with_timeout(http_, timeout_, endpoints_, {location->scheme});
  if (!client) return failure(client.error());
  // A dropped connection, a time-out or a 5xx sends the whole file again,
  // as a part of a larger file would be: the submission already exists,
  // and without its file the service has nothing to check.
  const std::function<Result<std::monostate>()> put = [&]() -> Result<std::monostate> {
    TRY(put_once(**client, handle.get(), *location, submission, digests, on_bytes_sent));
    return std::monostate{};
  };
  auto sent = retry::with_upload_retries(clock_, put);
  if (!sent) return failure(std::move(sent.error()));
  return {};
}

Status S3Uploader::put_once(HttpClient& client, std::FILE* file, const s3::StorageLocation& location,
                            const SubmitResponse& submission, const crypto::FileDigests& digests,
                            const BytesSent& on_bytes_sent) const {
  if (auto sought = seek_stream_file(file, 0); !sought) {
    return failure(ErrorKind::FileSystem, s3::request_failure_text(sought.error().text));
  }
  const std::uint64_t length = digests.size;
  // The payload hash is the digest the submission was created with, from
  // the one read of the file before it.
  // Signed when it is sent: a try after a long pause is not signed for a
  // time already past.
  HttpRequest request =
      s3::signed_storage_request(submission, location, s3::RequestShape{}, digests.sha256, length, clock_.wall_now());
  request.file_body = FileBody{.file = file, .length = length, .on_read = {}};
  if (on_bytes_sent) {
    request.file_body->on_read = [&on_bytes_sent](std::uint64_t bytes_read) {
      on_bytes_sent(bytes_read);
      return true;
    };
  }
  return s3::judge_storage_answer(client.send(request));
}

}  // namespace tollimerra
