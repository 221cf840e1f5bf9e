#include "services/notarization.hpp"

#include "services/apple_api.hpp"
#include "services/crypto.hpp"
#include "services/s3.hpp"
#include "services/zip.hpp"

namespace tollimerra {

Result<SubmissionAttempt> submit_file(const CoreContext& context, const std::string& token,
                                      const std::filesystem::path& path) {
  const zip::Packager packager(context.packaging);
  auto prepared = packager.prepare_for_submission(path);
  if (!prepared) return failure(prepared.error());

  SubmissionAttempt attempt;
  auto send = [&]() -> Status {
    auto digest = services::crypto::compute_sha256(prepared->path);
    if (!digest) return failure(digest.error());
    const NotaryClient notary(context.endpoints, context.notary_timeout);
    auto created = notary.submit_for_notarization(token, prepared->file_name(), *digest);
    if (!created) return failure(created.error());
    attempt.submission_id = created->id;
    return S3Uploader(context.endpoints, context.upload_timeout).upload_to_s3(prepared->path, *created);
  };
  attempt.outcome = zip::finish_with_cleanup(*prepared, send());
  return attempt;
}

}  // namespace tollimerra
