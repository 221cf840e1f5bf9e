#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "models/submission.hpp"
#include "platform/http_client.hpp"
#include "platform/stream_file.hpp"
#include "services/upload/s3_signing.hpp"

namespace tollimerra::s3 {

// Where the requests of one upload go: the scheme spoken and what follows
// the bucket name in the host.
struct StorageLocation {
  std::string scheme;
  std::string host_suffix;
};

// One request to the submission's object, signed with its temporary
// credentials at `now`. Headers in this order: Content-Type, Content-Length
// (when a length is given), x-amz-content-sha256, x-amz-date,
// x-amz-security-token, Authorization. The caller adds the body.
[[nodiscard]] HttpRequest signed_storage_request(const SubmitResponse& submission, const StorageLocation& location,
                                                 const RequestShape& shape, std::string_view payload_hash,
                                                 std::optional<std::uint64_t> content_length,
                                                 std::chrono::system_clock::time_point now);

// The failure texts every storage request shares: a request that could not
// be sent or answered, and an answer outside 2xx with the storage's body made
// fit for an error text (cut at 4 KiB, no control characters).
[[nodiscard]] std::string request_failure_text(std::string_view reason);
[[nodiscard]] std::string status_failure_text(const HttpResponse& response);
// The same as errors: the transport's kind kept, or HttpStatus with the
// answer's status and Retry-After.
[[nodiscard]] Error request_failure(Error transport);
[[nodiscard]] Error status_failure(const HttpResponse& response);
// Success for a 2xx answer, else one of the failures above.
[[nodiscard]] Status judge_storage_answer(const Result<HttpResponse>& response);
// The file no longer has the size it was hashed at.
[[nodiscard]] std::string changed_after_hashing_text(std::uint64_t hashed_size, std::uint64_t size_now);

using FileHandle = StreamFile;

// The file to upload, opened for reading only when it is a regular file (a
// FIFO or a device would block or never end), without waiting.
[[nodiscard]] Result<FileHandle> open_upload_file(const std::filesystem::path& path);

}  // namespace tollimerra::s3
