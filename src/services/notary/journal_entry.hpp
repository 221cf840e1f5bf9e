#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/submission.hpp"
#include "services/crypto/crypto.hpp"
#include "services/history/submission_journal.hpp"
#include "services/upload/s3_uploader.hpp"

namespace tollimerra {

// Where a submission is recorded, and under which key it is made. Without
// a journal nothing is recorded.
struct JournalLink {
  std::shared_ptr<history::SubmissionJournal> journal;
  std::string key_id;
};

// The local words for a submission's steps before the service has a status
// of its own for it; a step's word is recorded before the step begins.
namespace journal_status {
inline constexpr std::string_view preparing = "Preparing";
inline constexpr std::string_view creating = "Creating";
inline constexpr std::string_view uploading = "Uploading";
inline constexpr std::string_view failed = "Failed";
// Given up for a new submission of the same file: it never got its file
// and cannot get it any more.
inline constexpr std::string_view abandoned = "Abandoned";
}  // namespace journal_status

// The journal's side of one submission, step by step. Only the first record
// may stop the submission: later ones are kept when they can be, since the
// service holds the submission itself and a status request records it
// again.
class JournalEntry {
 public:
  explicit JournalEntry(const JournalLink& link) : link_(link) {}
  // The entry of a submission recorded earlier, taken up again.
  JournalEntry(const JournalLink& link, std::int64_t local_id, std::string submission_id)
      : link_(link), local_id_(local_id), submission_id_(std::move(submission_id)) {}

  Status begin(const std::filesystem::path& original, const std::string& submission_name);
  void hashed(const crypto::FileDigests& digests);
  void created(const SubmitResponse& submission);
  // A create request that failed for a passing reason may have reached the
  // service with its answer lost: such a submission stays pending, to be
  // looked for in the service's history before it is made again.
  void not_created(const Error& error);
  // Where the upload in parts tells the journal how far it came, so that a
  // later process can take it up again; `earlier_upload_id` is the upload
  // to take up, when there is one.
  [[nodiscard]] UploadResumption resumption(std::optional<std::string> earlier_upload_id = std::nullopt);
  void uploaded();
  // A failure before the create request: nothing exists at the service.
  void failed_before_create();
  void abandoned();

 private:
  void status(std::string_view word, history::StatusFinality finality);
  // Expects parts_mutex_ to be held.
  void record_parts();

  const JournalLink& link_;
  std::optional<std::int64_t> local_id_;
  std::string submission_id_;
  std::mutex parts_mutex_;
  std::string multipart_upload_id_;
  std::vector<std::uint64_t> parts_stored_;
};

}  // namespace tollimerra
