#include "services/upload/s3_multipart.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "platform/stream_file.hpp"
#include "services/retry/retry_policy.hpp"
#include "services/upload/s3_multipart_xml.hpp"

namespace tollimerra::s3 {
namespace {

constexpr std::string_view xml_content_type = "application/xml";

// One run of a multipart upload, shared by the sending threads.
class Session {
 public:
  Session(const SubmitResponse& submission, const StorageLocation& location,
          const MultipartCollaborators& collaborators, const std::filesystem::path& file,
          const crypto::FileDigests& digests, const PartPlan& plan, const std::optional<std::string>& earlier_upload_id)
      : submission_(submission),
        location_(location),
        collaborators_(collaborators),
        file_(file),
        digests_(digests),
        plan_(plan),
        earlier_upload_id_(earlier_upload_id),
        etags_(plan.part_count),
        stored_(plan.part_count, false) {}

  std::expected<void, MultipartFailure> run() {
    if (digests_.part_size != plan_.part_size || digests_.part_sha256.size() != plan_.part_count ||
        digests_.size != plan_.file_size) {
      return failed(Error{.kind = ErrorKind::Failed,
                          .text = request_failure_text("the parts hashed do not match the parts planned")});
    }
    auto handle = open_upload_file(file_);
    if (!handle) return failed(handle.error());
    const auto size = stream_file_size(handle->get());
    if (!size) return failed(size.error().prefixed("Failed to read file metadata: "));
    if (*size != digests_.size)
      return failed(Error{ErrorKind::Failed, changed_after_hashing_text(digests_.size, *size)});
    handle->reset();

    auto client = collaborators_.make_client();
    if (!client) return failed(client.error());
    std::expected<std::string, MultipartFailure> upload_id = std::unexpected(MultipartFailure{});
    if (earlier_upload_id_) {
      auto held = take_up(**client, *earlier_upload_id_);
      if (!held) return failed(std::move(held.error()));
      if (*held) upload_id = *earlier_upload_id_;
    }
    if (!upload_id) {
      upload_id = create(**client);
      if (!upload_id) return std::unexpected(std::move(upload_id.error()));
      if (collaborators_.on_upload_begun) collaborators_.on_upload_begun(*upload_id);
    }
    // Interrupted from here on, the process aborts the upload before it
    // ends, over a connection of its own: the senders' are busy.
    const auto abort_on_interruption =
        InterruptionCleanup::on_interruption(collaborators_.interruption_cleanup, [this, id = *upload_id] {
          if (!collaborators_.make_interruption_client) return;
          if (auto own = collaborators_.make_interruption_client()) abort(**own, id);
        });

    send_parts(*upload_id);
    if (!failure_) {
      if (Status completed = complete(**client, *upload_id); !completed) failure_ = completed.error();
    }
    if (failure_) {
      // Whatever the abort meets, the user is told what made the upload fail.
      abort(**client, *upload_id);
      return failed(*failure_);
    }
    return {};
  }

 private:
  static std::unexpected<MultipartFailure> failed(Error error) {
    return std::unexpected(MultipartFailure{MultipartFailureKind::Failed, std::move(error)});
  }

  HttpRequest request(const RequestShape& shape, std::string_view payload_hash,
                      std::optional<std::uint64_t> content_length) const {
    return signed_storage_request(submission_, location_, shape, payload_hash, content_length,
                                  collaborators_.clock.wall_now());
  }

  std::expected<std::string, MultipartFailure> create(HttpClient& client) const {
    const std::string query = canonical_query({{"uploads", ""}});
    HttpRequest create_request = request({.method = "POST", .canonical_query = query}, crypto::sha256_hex(""), 0);
    create_request.body = std::string();
    auto response = client.send(create_request);
    if (Status judged = judge_storage_answer(response); !judged) {
      // Some buckets allow a PUT but not parts; a file one PUT can carry then still goes.
      const bool refused = response && response->status == 403 && digests_.size <= maximum_single_put_size;
      return std::unexpected(MultipartFailure{
          refused ? MultipartFailureKind::CreationRefused : MultipartFailureKind::Failed, std::move(judged.error())});
    }
    auto id = upload_id_of(response->body);
    if (!id) return failed(Error{ErrorKind::Malformed, status_failure_text(*response)});
    return std::move(*id);
  }

  // Learns which parts of an upload begun earlier the storage holds, page
  // by page, and keeps those of the planned length as sent. False when the
  // storage no longer has the upload (completed, aborted or expired).
  Result<bool> take_up(HttpClient& client, const std::string& upload_id) {
    std::uint64_t marker = 0;
    while (true) {
      const std::string query =
          canonical_query({{"part-number-marker", std::to_string(marker)}, {"uploadId", upload_id}});
      auto page = with_retries<StoredPartsPage>([&]() -> Result<StoredPartsPage> {
        auto response =
            client.send(request({.method = "GET", .canonical_query = query}, crypto::sha256_hex(""), std::nullopt));
        TRY(judge_storage_answer(response));
        auto parts = stored_parts_of(response->body);
        if (!parts) return failure(ErrorKind::Malformed, status_failure_text(*response));
        return std::move(*parts);
      });
      if (!page) {
        if (page.error().kind == ErrorKind::HttpStatus && page.error().http_status == 404) return false;
        return failure(std::move(page.error()));
      }
      for (auto& part : page->parts) {
        const std::uint64_t number = part.part_number;
        if (number > plan_.part_count || part.size != plan_.length_of(number) || stored_[number - 1]) continue;
        stored_[number - 1] = true;
        etags_[number - 1] = std::move(part.etag);
        finished_bytes_ += part.size;
      }
      // A marker that does not move on would ask for the same page forever.
      const std::optional<std::uint64_t> next = page->next_marker;
      if (!next || *next <= marker) break;
      marker = *next;
    }
    report();
    return true;
  }

  // Sends again after a passing failure, unless another part failed for good.
  template <typename T>
  Result<T> with_retries(const std::function<Result<T>()>& send) {
    return retry::with_upload_retries<T>(collaborators_.clock, send, [this] { return !stop_; });
  }

  void send_parts(const std::string& upload_id) {
    const auto senders = static_cast<std::size_t>(std::min<std::uint64_t>(maximum_parts_in_flight, plan_.part_count));
    std::vector<std::jthread> threads;
    threads.reserve(senders);
    for (std::size_t slot = 0; slot < senders; ++slot) {
      threads.emplace_back([this, slot, &upload_id] { sender(slot, upload_id); });
    }
  }

  void fail(Error error) {
    const std::scoped_lock lock(failure_mutex_);
    if (!failure_) failure_ = std::move(error);
    stop_ = true;
  }

  // One connection: takes the next part not yet taken until none is left or
  // another sender failed for good.
  void sender(std::size_t slot, const std::string& upload_id) {
    auto client = collaborators_.make_client();
    if (!client) return fail(client.error());
    auto opened = open_upload_file(file_);
    if (!opened) return fail(opened.error());
    const FileHandle file = std::move(*opened);
    while (!stop_) {
      const std::uint64_t part_number = next_part_.fetch_add(1);
      if (part_number > plan_.part_count) return;
      if (stored_[part_number - 1]) continue;
      Result<std::string> etag =
          with_retries<std::string>([&] { return send_part(**client, file.get(), slot, upload_id, part_number); });
      in_flight_[slot] = 0;
      // A part stopped because another failed leaves the first failure standing.
      if (!etag) return fail(std::move(etag.error()));
      finished_bytes_ += plan_.length_of(part_number);
      etags_[part_number - 1] = std::move(*etag);
      if (collaborators_.on_part_stored) collaborators_.on_part_stored(part_number);
    }
  }

  // Answers the part's ETag.
  Result<std::string> send_part(HttpClient& client, std::FILE* file, std::size_t slot, const std::string& upload_id,
                                std::uint64_t part_number) {
    const std::uint64_t length = plan_.length_of(part_number);
    if (auto sought = seek_stream_file(file, plan_.offset_of(part_number)); !sought) {
      return failure(ErrorKind::FileSystem, request_failure_text(sought.error().text));
    }
    const std::string query = canonical_query({{"partNumber", std::to_string(part_number)}, {"uploadId", upload_id}});
    HttpRequest part = request({.method = "PUT", .canonical_query = query},
                               crypto::hex_encode(digests_.part_sha256[part_number - 1]), length);
    in_flight_[slot] = 0;
    part.file_body = FileBody{
        .file = file,
        .length = length,
        .on_read =
            [this, slot](std::uint64_t bytes_read) {
              in_flight_[slot] = bytes_read;
              report();
              return !stop_;
            },
    };
    auto response = client.send(part);
    if (Status judged = judge_storage_answer(response); !judged) {
      // A file that shrank or grew fails the same way each time it is read.
      if (retry::is_passing(judged.error()) && stream_file_size(file) != digests_.size)
        judged.error().kind = ErrorKind::Failed;
      return failure(std::move(judged.error()));
    }
    auto etag = response->header("ETag");
    if (!etag || etag->empty()) return failure(ErrorKind::Malformed, status_failure_text(*response));
    return std::move(*etag);
  }

  void report() const {
    if (!collaborators_.on_bytes_sent) return;
    std::uint64_t sent = finished_bytes_;
    for (const auto& bytes : in_flight_) sent += bytes;
    collaborators_.on_bytes_sent(sent);
  }

  Status complete(HttpClient& client, const std::string& upload_id) {
    const std::string body = complete_multipart_body(etags_);
    const std::string query = canonical_query({{"uploadId", upload_id}});
    Result<std::monostate> completed = with_retries<std::monostate>([&]() -> Result<std::monostate> {
      HttpRequest complete_request =
          request({.method = "POST", .canonical_query = query, .content_type = xml_content_type},
                  crypto::sha256_hex(body), body.size());
      complete_request.body = body;
      auto response = client.send(complete_request);
      TRY(judge_storage_answer(response));
      // The storage may report a failure inside a 200 answer to this
      // request; it passes like a 5xx.
      if (is_error_document(response->body)) {
        Error inside = status_failure(*response);
        inside.http_status = 500;
        return failure(std::move(inside));
      }
      return std::monostate{};
    });
    if (!completed) return failure(std::move(completed.error()));
    return {};
  }

  void abort(HttpClient& client, const std::string& upload_id) const {
    const std::string query = canonical_query({{"uploadId", upload_id}});
    // Best effort: the upload has already failed with its own text, and
    // storage drops an upload that is never completed after a while anyway.
    const auto ignored =
        client.send(request({.method = "DELETE", .canonical_query = query}, crypto::sha256_hex(""), std::nullopt));
    static_cast<void>(ignored);
  }

  const SubmitResponse& submission_;
  const StorageLocation& location_;
  const MultipartCollaborators& collaborators_;
  const std::filesystem::path& file_;
  const crypto::FileDigests& digests_;
  const PartPlan& plan_;
  const std::optional<std::string>& earlier_upload_id_;

  std::vector<std::string> etags_;
  // Parts the storage held before this run began; written before the
  // senders start, read by them.
  std::vector<bool> stored_;  // each entry written by the one sender of that part
  std::atomic<std::uint64_t> next_part_{1};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> finished_bytes_{0};
  std::array<std::atomic<std::uint64_t>, maximum_parts_in_flight> in_flight_{};
  std::mutex failure_mutex_;
  std::optional<Error> failure_;
};

}  // namespace

MultipartUpload::MultipartUpload(const SubmitResponse& submission, StorageLocation location,
                                 MultipartCollaborators collaborators)
    : submission_(submission), location_(std::move(location)), collaborators_(std::move(collaborators)) {}

std::expected<void, MultipartFailure> MultipartUpload::run(const std::filesystem::path& file,
                                                           const crypto::FileDigests& digests, const PartPlan& plan,
                                                           const std::optional<std::string>& earlier_upload_id) const {
  Session session(submission_, location_, collaborators_, file, digests, plan, earlier_upload_id);
  return session.run();
}

}  // namespace tollimerra::s3
