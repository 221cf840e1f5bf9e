#include "services/notary/submission_resumption.hpp"

#include <chrono>

#include "services/crypto/crypto.hpp"

namespace tollimerra {
namespace {

// How far the service's clock may run behind this machine's when a lost
// create is looked for by its creation time.
constexpr std::chrono::minutes clock_difference{5};

std::string earliest_creation(const std::string& request_sent_at) {
  // The journal's times are UTC ISO 8601 with milliseconds, as the
  // service's are, so the bound is compared as text.
  std::tm broken_down{};
  const char* parsed = strptime(request_sent_at.c_str(), "%Y-%m-%dT%H:%M:%S", &broken_down);
  if (parsed == nullptr) return {};
  const auto sent = std::chrono::system_clock::from_time_t(timegm(&broken_down));
  return history::store_time_text(sent - clock_difference);
}

// The submission a lost create answer made, when the service lists one.
Result<std::optional<std::string>> find_lost_create(const history::JournalSubmission& row, NotaryClient& notary,
                                                    const std::string& token) {
  const auto listed = TRY(notary.get_history(token));
  const std::string earliest = earliest_creation(row.updated_at);
  for (const auto& summary : listed) {
    if (summary.name == row.submission_name && summary.created_date >= earliest) return summary.id;
  }
  return std::nullopt;
}

Result<TakenUp> submit_again(JournalEntry& entry, const history::JournalSubmission& row, const zip::Packager& packager,
                             NotaryClient& notary, const S3Uploader& uploader, const std::string& token,
                             const JournalLink& journal, const std::shared_ptr<ProgressSink>& progress) {
  entry.abandoned();
  auto attempt = TRY(submit_file(packager, notary, uploader, token, row.file_path, progress, journal));
  return TakenUp{.kind = TakeUpKind::SubmittedAgain,
                 .submission_id = std::move(attempt.submission_id),
                 .outcome = std::move(attempt.outcome)};
}

}  // namespace

Result<TakenUp> take_up_submission(const history::JournalSubmission& row, const zip::Packager& packager,
                                   NotaryClient& notary, const S3Uploader& uploader, const std::string& token,
                                   const JournalLink& journal, const std::shared_ptr<ProgressSink>& progress) {
  JournalEntry entry(journal, row.local_id, row.submission_id.value_or(""));
  if (row.upload.state == history::UploadState::Done && row.submission_id) {
    return TakenUp{.kind = TakeUpKind::AlreadyUploaded, .submission_id = row.submission_id, .outcome = {}};
  }
  if (!row.submission_id) {
    if (row.status == journal_status::creating) {
      auto found = TRY(find_lost_create(row, notary, token));
      if (found && journal.journal) {
        // Kept when it can be: the row is given up for a new submission
        // either way, and the id only tells what became of it.
        const Status recorded = journal.journal->record_submission_id(row.local_id, *found);
        static_cast<void>(recorded);
      }
    }
    return submit_again(entry, row, packager, notary, uploader, token, journal, progress);
  }

  // Cut off during its upload: finished when its credentials were kept and
  // the file is still the one the submission declared.
  std::optional<SubmitResponse> credentials;
  if (journal.journal) {
    auto kept = journal.journal->upload_credentials(*row.submission_id);
    if (kept) credentials = std::move(*kept);
  }
  if (!credentials) return submit_again(entry, row, packager, notary, uploader, token, journal, progress);

  auto prepared = TRY(packager.prepare_for_submission(row.file_path));
  SubmissionReporter reporter(progress, row.file_path);
  auto send = [&]() -> Result<bool> {
    std::error_code unknown_size;
    const std::uint64_t size = std::filesystem::file_size(prepared.path, unknown_size);
    reporter.phase(SubmissionPhase::Hashing, unknown_size ? 0 : size);
    const auto digests = TRY(crypto::hash_file(prepared.path, part_size_for_upload,
                                               [&](std::uint64_t done, std::uint64_t) { reporter.bytes(done); }));
    if (digests.sha256 != row.file_sha256) return false;
    reporter.phase(SubmissionPhase::Uploading, digests.size);
    const std::optional<std::string> earlier_upload =
        row.upload.multipart_upload_id.empty() ? std::nullopt : std::optional(row.upload.multipart_upload_id);
    TRY(uploader.upload_to_s3(
        prepared.path, *credentials, digests, [&](std::uint64_t sent) { reporter.bytes(sent); },
        entry.resumption(earlier_upload)));
    entry.uploaded();
    return true;
  };
  auto sent = zip::finish_with_cleanup(prepared, send());
  if (progress) progress->finish();
  if (!sent) {
    return TakenUp{.kind = TakeUpKind::UploadFinished,
                   .submission_id = row.submission_id,
                   .outcome = std::unexpected(std::move(sent.error()))};
  }
  // The file changed since it was hashed: the submission cannot take it.
  if (!*sent) return submit_again(entry, row, packager, notary, uploader, token, journal, progress);
  return TakenUp{.kind = TakeUpKind::UploadFinished, .submission_id = row.submission_id, .outcome = {}};
}

}  // namespace tollimerra
