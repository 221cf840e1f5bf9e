/*
 * Takes one file through preparing, hashing, creating the submission and uploading, stopping at
 * the first step that fails.
 */
#include "services/notarization.hpp"

#include "services/crypto.hpp"

namespace tollimerra {

Result<SubmissionAttempt> submit_file(const zip::Packager& packager, NotaryClient& notary, const S3Uploader& uploader,
                                      const std::string& token, const std::filesystem::path& path) {
  auto prepared = packager.prepare_for_submission(path);
  if (!prepared) return failure(prepared.error());

  SubmissionAttempt attempt;
  auto send = [&]() -> Status {
    auto digest = services::crypto::compute_sha256(prepared->path);
    if (!digest) return failure(digest.error());
    auto created = notary.submit_for_notarization(token, prepared->file_name(), *digest);
    if (!created) return failure(created.error());
    // Kept before the upload starts, so the caller still learns the id when the upload fails.
    attempt.submission_id = created->id;
    return uploader.upload_to_s3(prepared->path, *created);
  };
  // `send()` finishes before the cleanup call begins; its failure lands in `outcome`, while a
  // failed preparation fails the whole Result.
  attempt.outcome = zip::finish_with_cleanup(*prepared, send());
  return attempt;
}

}  // namespace tollimerra
