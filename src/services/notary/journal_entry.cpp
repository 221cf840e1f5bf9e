/*
 * Turns the steps of one submission into a row and status words in the local journal. begin makes
 * the row and keeps its local id; later steps write only while that id is set, so without a
 * journal they record nothing. Only begin reports a failure, the others drop the journal's answer.
 * The callbacks made by resumption share the upload id and the list of stored parts under one
 * mutex.
 */
#include "services/notary/journal_entry.hpp"

#include <algorithm>

#include "core/json.hpp"
#include "services/retry/retry_policy.hpp"

namespace tollimerra {
namespace {

// A record after the first is kept when it can be (see JournalEntry): its
// failure does not change what the submission does.
void best_effort(const Status& recorded) { static_cast<void>(recorded); }

}  // namespace

Status JournalEntry::begin(const std::filesystem::path& original, const std::string& submission_name) {
  if (!link_.journal) return {};
  // A relative path would lose its meaning for a later process started in another folder. When no
  // absolute path can be made, the path is stored as given.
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

void JournalEntry::hashed(const crypto::FileDigests& digests) {
  if (!local_id_) return;
  best_effort(link_.journal->record_file(*local_id_, digests.size, digests.sha256));
  status(journal_status::creating, history::StatusFinality::Pending);
}

void JournalEntry::created(const SubmitResponse& submission) {
  if (!local_id_) return;
  best_effort(link_.journal->record_submission_id(*local_id_, submission.id));
  // Without them the upload could not be taken up again after a crash; it
  // still goes on now.
  best_effort(link_.journal->keep_upload_credentials(submission));
  submission_id_ = submission.id;
  best_effort(link_.journal->record_upload_progress(
      *local_id_, history::UploadProgress{.state = history::UploadState::InProgress}));
  status(journal_status::uploading, history::StatusFinality::Pending);
}

// After a passing error the row keeps what hashed() wrote, creating and Pending.
void JournalEntry::not_created(const Error& error) {
  if (retry::is_passing(error)) return;
  status(journal_status::failed, history::StatusFinality::Final);
}

UploadResumption JournalEntry::resumption(std::optional<std::string> earlier_upload_id) {
  if (!local_id_) return UploadResumption{.earlier_upload_id = std::move(earlier_upload_id)};
  // A part stored before on_upload_begun runs is then recorded under the earlier upload's id. The
  // copy has to come before the move below.
  if (earlier_upload_id) multipart_upload_id_ = *earlier_upload_id;
  // Both callbacks capture this, so the entry must outlive the upload that calls them.
  return UploadResumption{
      .earlier_upload_id = std::move(earlier_upload_id),
      .on_upload_begun =
          [this](const std::string& upload_id) {
            const std::scoped_lock lock(parts_mutex_);
            multipart_upload_id_ = upload_id;
            // Part numbers belong to one upload: kept under a new id, they would claim parts it
            // never received.
            parts_stored_.clear();
            record_parts();
          },
      .on_part_stored =
          [this](std::uint64_t part_number) {
            const std::scoped_lock lock(parts_mutex_);
            // Inserting at the upper bound keeps the list ascending whatever order the parts
            // finish in: 2 arriving after 1 and 3 gives 1, 2, 3.
            parts_stored_.insert(std::upper_bound(parts_stored_.begin(), parts_stored_.end(), part_number),
                                 part_number);
            record_parts();
          },
  };
}

void JournalEntry::uploaded() {
  if (!local_id_) return;
  best_effort(link_.journal->forget_upload_credentials(submission_id_));
  best_effort(
      link_.journal->record_upload_progress(*local_id_, history::UploadProgress{.state = history::UploadState::Done}));
  status(to_text(SubmissionStatus::InProgress), history::StatusFinality::Pending);
}

void JournalEntry::failed_before_create() { status(journal_status::failed, history::StatusFinality::Final); }

void JournalEntry::abandoned() {
  if (!local_id_) return;
  if (!submission_id_.empty()) best_effort(link_.journal->forget_upload_credentials(submission_id_));
  status(journal_status::abandoned, history::StatusFinality::Final);
}

void JournalEntry::status(std::string_view word, history::StatusFinality finality) {
  if (local_id_) best_effort(link_.journal->record_status(*local_id_, word, finality));
}

// Writes the whole list each time, so the newest record alone tells how far the upload came: parts
// 1, 2 and 3 are stored as [1,2,3].
void JournalEntry::record_parts() {
  if (!local_id_) return;
  best_effort(link_.journal->record_upload_progress(*local_id_, history::UploadProgress{
                                                                    .state = history::UploadState::InProgress,
                                                                    .multipart_upload_id = multipart_upload_id_,
                                                                    .parts_done_json = Json(parts_stored_).dump(),
                                                                    .credentials_expire_at = std::nullopt,
                                                                }));
}

}  // namespace tollimerra
