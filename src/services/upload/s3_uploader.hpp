#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/interruption_cleanup.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"
#include "models/submission.hpp"
#include "platform/http_client.hpp"
#include "services/crypto/crypto.hpp"
#include "services/upload/s3_requests.hpp"

namespace tollimerra {

// What lets an upload in parts outlive its process: the id of the upload an
// earlier process began, and where this one tells of its own progress. A
// single PUT has nothing to take up again: it starts over.
struct UploadResumption {
  std::optional<std::string> earlier_upload_id;
  std::function<void(const std::string& upload_id)> on_upload_begun;
  // Called from the sending threads.
  std::function<void(std::uint64_t part_number)> on_part_stored;
};

// Places the submission's file in the bucket the notary service named,
// signed by AWS Signature Version 4 with the service's temporary
// credentials: one PUT streamed from the open file below the multipart
// threshold, parts over several connections from it on (see
// services/upload/s3_multipart.hpp). The digests come from the one read of the
// file that the submission made (crypto::hash_file with `part_size_for_upload`).
class S3Uploader {
 public:
  // Told the bytes of the file sent so far, from the sending threads.
  using BytesSent = std::function<void(std::uint64_t bytes_sent)>;

  // Requests are signed at `clock`'s wall time; a request that failed for a
  // passing reason is sent again after its pause (see retry_policy.hpp). An
  // upload in parts registers its abort with `interruption_cleanup` (when
  // there is one) while it runs.
  S3Uploader(Endpoints endpoints, HttpClientFactory http, std::chrono::milliseconds timeout, Clock clock,
             std::shared_ptr<InterruptionCleanup> interruption_cleanup = nullptr);

  [[nodiscard]] Status upload_to_s3(const std::filesystem::path& file, const SubmitResponse& submission,
                                    const crypto::FileDigests& digests, const BytesSent& on_bytes_sent = {},
                                    const UploadResumption& resumption = {}) const;

 private:
  [[nodiscard]] Status put_whole_file(const std::filesystem::path& file, const SubmitResponse& submission,
                                      const crypto::FileDigests& digests, const BytesSent& on_bytes_sent) const;
  [[nodiscard]] Status put_once(HttpClient& client, std::FILE* file, const s3::StorageLocation& location,
                                const SubmitResponse& submission, const crypto::FileDigests& digests,
                                const BytesSent& on_bytes_sent) const;

  Endpoints endpoints_;
  HttpClientFactory http_;
  std::chrono::milliseconds timeout_;
  Clock clock_;
  std::shared_ptr<InterruptionCleanup> interruption_cleanup_;
};

// The part size crypto::hash_file should hash pieces of for a file of that
// size: the multipart plan's, or nothing below the threshold.
[[nodiscard]] std::optional<std::uint64_t> part_size_for_upload(std::uint64_t file_size);

}  // namespace tollimerra
