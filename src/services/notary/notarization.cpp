#include "services/notary/notarization.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/json.hpp"
#include "core/progress.hpp"
#include "services/crypto/crypto.hpp"
#include "services/retry/retry_policy.hpp"

namespace tollimerra {
namespace {

// The journal's side of one submission. Only the first record may stop the
// submission: later ones are kept when they can be, since the service holds
// the submission itself and a status request records it again.
class JournalEntry {
 public:
  explicit JournalEntry(const JournalLink& link) : link_(link) {}

  Status begin(const std::filesystem::path& original, const std::string& submission_name) {
    if (!link_.journal) return {};
    std::error_code no_absolute_path;
    auto absolute = std::filesystem::absolute(original, no_absolute_path);
    auto local_id = link_.journal->record_new_submission(history::NewJournalSubmission{
        .file_path = (no_absolute_path ? original : absolute).string(),
        .file_size = 0,
        .file_sha256 = {},
        .submission_name = submission_name,
        .key_id = link_.key_id,
        .status = std::string(journal_status::preparing),
    });
    if (!local_id) return failure("The submission could not be recorded in the local store: ", local_id.error());
    local_id_ = *local_id;
    return {};
  }

  void hashed(const crypto::FileDigests& digests) {
    if (!local_id_) return;
    (void)link_.journal->record_file(*local_id_, digests.size, digests.sha256);
    status(journal_status::creating, history::StatusFinality::Pending);
  }

  void created(const std::string& submission_id) {
    if (!local_id_) return;
    (void)link_.journal->record_submission_id(*local_id_, submission_id);
    (void)link_.journal->record_upload_progress(*local_id_,
                                                history::UploadProgress{.state = history::UploadState::InProgress});
    status(journal_status::uploading, history::StatusFinality::Pending);
  }

  // A create request that failed for a passing reason may have reached the
  // service with its answer lost: such a submission stays pending, to be
  // looked for in the service's history before it is made again.
  void not_created(const Error& error) {
    if (retry::is_passing(error)) return;
    status(journal_status::failed, history::StatusFinality::Final);
  }

  // Where the upload in parts tells the journal how far it came, so that a
  // later process can take it up again.
  [[nodiscard]] UploadResumption resumption() {
    if (!local_id_) return {};
    return UploadResumption{
        .earlier_upload_id = std::nullopt,
        .on_upload_begun =
            [this](const std::string& upload_id) {
              const std::scoped_lock lock(parts_mutex_);
              multipart_upload_id_ = upload_id;
              parts_stored_.clear();
              record_parts();
            },
        .on_part_stored =
            [this](std::uint64_t part_number) {
              const std::scoped_lock lock(parts_mutex_);
              parts_stored_.insert(std::upper_bound(parts_stored_.begin(), parts_stored_.end(), part_number),
                                   part_number);
              record_parts();
            },
    };
  }

  void uploaded() {
    if (!local_id_) return;
    (void)link_.journal->record_upload_progress(*local_id_,
                                                history::UploadProgress{.state = history::UploadState::Done});
    status(to_text(SubmissionStatus::InProgress), history::StatusFinality::Pending);
  }

  // A failure before the create request: nothing exists at the service.
  void failed_before_create() { status(journal_status::failed, history::StatusFinality::Final); }

 private:
  void status(std::string_view word, history::StatusFinality finality) {
    if (local_id_) (void)link_.journal->record_status(*local_id_, word, finality);
  }

  // Expects parts_mutex_ to be held.
  void record_parts() {
    (void)link_.journal->record_upload_progress(*local_id_, history::UploadProgress{
                                                                .state = history::UploadState::InProgress,
                                                                .multipart_upload_id = multipart_upload_id_,
                                                                .parts_done_json = Json(parts_stored_).dump(),
                                                                .credentials_expire_at = std::nullopt,
                                                            });
  }

  const JournalLink& link_;
  std::optional<std::int64_t> local_id_;
  std::mutex parts_mutex_;
  std::string multipart_upload_id_;
  std::vector<std::uint64_t> parts_stored_;
};

}  // namespace

Result<SubmissionAttempt> submit_file(const zip::Packager& packager, NotaryClient& notary, const S3Uploader& uploader,
                                      const std::string& token, const std::filesystem::path& path,
                                      const std::shared_ptr<ProgressSink>& progress, const JournalLink& journal) {
  SubmissionReporter reporter(progress, path.string());
  std::error_code not_a_folder;
  if (std::filesystem::is_directory(path, not_a_folder)) reporter.phase(SubmissionPhase::Archiving);
  auto prepared = packager.prepare_for_submission(path);
  if (!prepared) return failure(prepared.error());

  SubmissionAttempt attempt;
  JournalEntry entry(journal);
  auto send = [&]() -> Status {
    TRY(entry.begin(path, prepared->file_name()));
    // The one read of the file before sending it: the digest the service
    // is told and, for an upload in parts, each part's.
    std::error_code unknown_size;
    const std::uint64_t size = std::filesystem::file_size(prepared->path, unknown_size);
    reporter.phase(SubmissionPhase::Hashing, unknown_size ? 0 : size);
    auto digests = crypto::hash_file(prepared->path, part_size_for_upload,
                                     [&](std::uint64_t done, std::uint64_t) { reporter.bytes(done); });
    if (!digests) {
      entry.failed_before_create();
      return failure(digests.error());
    }
    entry.hashed(*digests);
    auto created = notary.submit_for_notarization(token, prepared->file_name(), digests->sha256);
    if (!created) {
      entry.not_created(created.error());
      return failure(created.error());
    }
    attempt.submission_id = created->id;
    entry.created(created->id);
    reporter.phase(SubmissionPhase::Uploading, digests->size);
    TRY(uploader.upload_to_s3(
        prepared->path, *created, *digests, [&](std::uint64_t sent) { reporter.bytes(sent); }, entry.resumption()));
    entry.uploaded();
    return {};
  };
  attempt.outcome = zip::finish_with_cleanup(*prepared, send());
  if (progress) progress->finish();
  return attempt;
}

}  // namespace tollimerra
