#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/interruption_cleanup.hpp"
#include "core/result.hpp"
#include "models/submission.hpp"
#include "platform/http_client.hpp"
#include "services/crypto/crypto.hpp"
#include "services/upload/s3_requests.hpp"
#include "services/upload/upload_plan.hpp"

namespace tollimerra::s3 {

// How a multipart upload ended when it did not complete. A creation refused
// with 403 is told apart: the storage may allow a single PUT where it does
// not allow parts.
enum class MultipartFailureKind { CreationRefused, Failed };

struct MultipartFailure {
  MultipartFailureKind kind = MultipartFailureKind::Failed;
  // "S3 upload failed (HTTP N): body" or "S3 upload request failed: reason".
  Error error;
};

struct MultipartCollaborators {
  // A client for one connection; each sender builds its own so that parts
  // travel over separate connections at once.
  std::function<Result<std::unique_ptr<HttpClient>>()> make_client;
  // A client for the abort of an interrupted upload, with a short time-out:
  // the user who pressed Ctrl-C is not kept waiting on a dead link.
  std::function<Result<std::unique_ptr<HttpClient>>()> make_interruption_client;
  // Its wall time is read once per request, since every request is signed
  // when it is sent; it paces the retries of a part.
  Clock clock;
  // Told the bytes of the file sent so far (parts finished and parts in
  // flight); it may go down when a part starts again. Called from the
  // sending threads.
  std::function<void(std::uint64_t bytes_sent)> on_bytes_sent;
  // Where the upload registers its abort while it runs, so that an
  // interrupted process leaves no unfinished upload behind; may be null.
  std::shared_ptr<InterruptionCleanup> interruption_cleanup;
  // Told the upload's id once the storage has begun it, and each part's
  // number once the storage holds it, so that a later process can take the
  // upload up again; the second from the sending threads.
  std::function<void(const std::string& upload_id)> on_upload_begun;
  std::function<void(std::uint64_t part_number)> on_part_stored;
};

// Sends a file as a multipart upload: CreateMultipartUpload, the parts of
// `plan` over up to four connections at once, each signed with its own
// SHA-256 from `digests`, then CompleteMultipartUpload with the parts'
// ETags in order. On any failure after creation the upload is aborted, so
// the storage keeps no half-made object. Given the id of an upload begun
// earlier, it asks the storage which parts it holds (ListParts) and sends
// only the others; an upload the storage no longer has is begun anew. Memory stays at the sending
// buffers of the connections in use, whatever the file's size.
class MultipartUpload {
 public:
  MultipartUpload(const SubmitResponse& submission, StorageLocation location, MultipartCollaborators collaborators);

  [[nodiscard]] std::expected<void, MultipartFailure> run(
      const std::filesystem::path& file, const crypto::FileDigests& digests, const PartPlan& plan,
      const std::optional<std::string>& earlier_upload_id = {}) const;

 private:
  const SubmitResponse& submission_;
  StorageLocation location_;
  MultipartCollaborators collaborators_;
};

}  // namespace tollimerra::s3
