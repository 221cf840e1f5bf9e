/*
 * Passes records and queries to one LocalStore connection through with_store, which opens it on
 * demand and holds the mutex until the work is done. Upload credentials take another path: they go
 * to the vault, which exists only when a secret store was given, and that path does not take the
 * mutex. The process number ties the two ends of ownership together: new submissions are stamped
 * with it, and later claims are made in its name.
 */
#include "services/history/submission_journal.hpp"

#include <utility>

namespace tollimerra::history {

namespace {

std::unexpected<Error> no_secret_store() {
  return failure(ErrorKind::Unavailable, std::string("no keychain keeps upload credentials here"));
}

}  // namespace

SubmissionJournal::SubmissionJournal(std::filesystem::path database_file, WallClock wall_now, Notice notice,
                                     std::shared_ptr<SecretStore> secrets, JournalProcess process)
    : database_file_(std::move(database_file)),
      wall_now_(std::move(wall_now)),
      notice_(std::move(notice)),
      process_(std::move(process)) {
  if (secrets) vault_.emplace(std::move(secrets));
}

Status SubmissionJournal::keep_upload_credentials(const SubmitResponse& submission) {
  if (!vault_) return no_secret_store();
  return vault_->keep(submission);
}

Result<std::optional<SubmitResponse>> SubmissionJournal::upload_credentials(const std::string& submission_id) {
  if (!vault_) return no_secret_store();
  return vault_->find(submission_id);
}

Status SubmissionJournal::forget_upload_credentials(const std::string& submission_id) {
  // Unlike the other two credential calls this one succeeds without a vault: nothing was kept, so
  // nothing is left to forget.
  if (!vault_) return {};
  return vault_->forget(submission_id);
}

// The result has the work's own type, so a failed opening reaches the caller in the same form as a
// failure of the work itself. The mutex is not recursive: neither the work nor the notice may call
// a journal method that comes back here.
template <typename Work>
auto SubmissionJournal::with_store(Work&& work) -> decltype(work(std::declval<LocalStore&>())) {
  const std::lock_guard lock(mutex_);
  // A failed opening leaves `store_` empty, so the next call tries again.
  if (!store_) {
    auto opened = LocalStore::open(database_file_, wall_now_);
    if (!opened) return failure(opened.error());
    store_.emplace(std::move(opened->store));
    // Only `store` was moved out of `opened`, so `set_aside` can still be read. The notice is
    // given in the call that opened the store; later calls skip this block.
    const std::optional<SetAsideDatabase>& set_aside = opened->set_aside;
    if (set_aside.has_value() && notice_) notice_(set_aside.value().message);
  }
  return std::forward<Work>(work)(*store_);
}

Result<std::int64_t> SubmissionJournal::record_new_submission(const NewJournalSubmission& submission) {
  // The caller's record is const, so the owner is set on a copy; when this process's number is 0,
  // the owner the caller gave stays.
  NewJournalSubmission owned = submission;
  if (process_.self != 0) owned.owner_process = process_.self;
  return with_store([&](LocalStore& store) { return store.record_new_submission(owned); });
}

Result<bool> SubmissionJournal::claim(std::int64_t local_id) {
  // Without a number of its own or a way to ask about other processes, ownership cannot be judged,
  // so the answer is true and the store is not consulted.
  if (process_.self == 0 || !process_.alive) return true;
  return with_store([&](LocalStore& store) { return store.claim(local_id, process_.self, process_.alive); });
}

Status SubmissionJournal::record_file(std::int64_t local_id, std::uint64_t file_size, std::string_view file_sha256) {
  // Capturing by reference holds here and below because with_store runs the work before it
  // returns.
  return with_store([&](LocalStore& store) { return store.record_file(local_id, file_size, file_sha256); });
}

Status SubmissionJournal::record_submission_id(std::int64_t local_id, std::string_view submission_id) {
  return with_store([&](LocalStore& store) { return store.record_submission_id(local_id, submission_id); });
}

Status SubmissionJournal::record_upload_progress(std::int64_t local_id, const UploadProgress& progress) {
  return with_store([&](LocalStore& store) { return store.record_upload_progress(local_id, progress); });
}

Status SubmissionJournal::record_status(std::int64_t local_id, std::string_view status, StatusFinality finality) {
  return with_store([&](LocalStore& store) { return store.record_status(local_id, status, finality); });
}

Status SubmissionJournal::record_status_of(std::string_view submission_id, std::string_view status,
                                           StatusFinality finality) {
  return with_store([&](LocalStore& store) { return store.record_status_of(submission_id, status, finality); });
}

Status SubmissionJournal::record_developer_log_of(std::string_view submission_id, std::string_view developer_log_json) {
  return with_store(
      [&](LocalStore& store) { return store.record_developer_log_of(submission_id, developer_log_json); });
}

Result<std::vector<JournalSubmission>> SubmissionJournal::unfinished_submissions() {
  return with_store([](LocalStore& store) { return store.unfinished_submissions(); });
}

Result<std::vector<JournalSubmission>> SubmissionJournal::submissions(const JournalFilter& filter) {
  return with_store([&](LocalStore& store) { return store.submissions(filter); });
}

}  // namespace tollimerra::history
