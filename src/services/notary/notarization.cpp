/*
 * Takes one file or bundle from packaging to the end of its upload, each step feeding the next:
 * the packaged path goes to the hashing, the digest to the create request, the service's answer to
 * the upload. The journal entry and the progress reporter are told of the steps on the way. A
 * packaging failure is the function's own error; later ones end up in the attempt's outcome.
 */
#include "services/notary/notarization.hpp"

#include "core/progress.hpp"
#include "services/crypto/crypto.hpp"
#include "services/notary/journal_entry.hpp"

namespace tollimerra {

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
  // A lambda, so that each early return in it, those of TRY included, still reaches
  // finish_with_cleanup below.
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
    entry.created(*created);
    reporter.phase(SubmissionPhase::Uploading, digests->size);
    // A failed upload returns before uploaded() is called, so the entry does not forget the
    // credentials and its word stays uploading, Pending: what a later process needs to take it up
    // again.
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
