/*
 * Stores a submission's temporary storage credentials as one JSON text in the secret store and
 * rebuilds the submission from it later. Writing, reading and removal all derive the item from the
 * submission id through the same function, so a change to that naming leaves items kept earlier
 * out of reach. The member names written and the ones looked up have to change together.
 */
#include "services/upload/upload_credential_vault.hpp"

#include "core/json.hpp"
#include "core/wipe.hpp"

namespace tollimerra {

SecretEntry UploadCredentialVault::entry(const std::string& submission_id) {
  return SecretEntry{.service = "tollimerra", .account = "upload-credentials:" + submission_id};
}

Status UploadCredentialVault::keep(const SubmitResponse& submission) {
  std::string document =
      Json{
          {"awsAccessKeyId", submission.aws_access_key_id},
          {"awsSecretAccessKey", submission.aws_secret_access_key},
          {"awsSessionToken", submission.aws_session_token},
          {"bucket", submission.bucket},
          {"object", submission.object},
      }
          .dump();
  // The serialized text holds the secret key in the clear, so the guard must live until the write
  // below has returned.
  WipeOnExit wipe(document);
  return secrets_->write(entry(submission.id), document);
}

Result<std::optional<SubmitResponse>> UploadCredentialVault::find(const std::string& submission_id) {
  auto stored = TRY(secrets_->read(entry(submission_id)));
  if (!stored) return std::nullopt;
  WipeOnExit wipe(*stored);
  // With exceptions turned off, text that is not JSON becomes a discarded value. That is no
  // object, so it ends in the same "damaged" failure as a missing member.
  const Json document = Json::parse(*stored, nullptr, false);
  const auto text = [&](const char* name) -> std::optional<std::string> {
    if (!document.is_object() || !document.contains(name) || !document.at(name).is_string()) return std::nullopt;
    return document.at(name).get<std::string>();
  };
  auto key_id = text("awsAccessKeyId");
  auto secret = text("awsSecretAccessKey");
  auto session = text("awsSessionToken");
  auto bucket = text("bucket");
  auto object = text("object");
  if (!key_id || !secret || !session || !bucket || !object) {
    return failure(ErrorKind::Malformed, "the kept upload credentials of " + submission_id + " are damaged");
  }
  return SubmitResponse{
      .id = submission_id,
      .aws_access_key_id = std::move(*key_id),
      .aws_secret_access_key = std::move(*secret),
      .aws_session_token = std::move(*session),
      .bucket = std::move(*bucket),
      .object = std::move(*object),
  };
}

Status UploadCredentialVault::forget(const std::string& submission_id) {
  TRY(secrets_->remove(entry(submission_id)));
  return {};
}

}  // namespace tollimerra
