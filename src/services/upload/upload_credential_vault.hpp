#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "models/submission.hpp"
#include "platform/secret_store.hpp"

namespace tollimerra {

// Keeps the temporary storage credentials a submission's create answer
// handed out, in the keychain, for as long as its upload may have to be
// taken up again by a later process: item "tollimerra" /
// "upload-credentials:<submission id>". They are secrets, so they are never
// written to the local store.
class UploadCredentialVault {
 public:
  explicit UploadCredentialVault(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

  Status keep(const SubmitResponse& submission);
  // Nothing when none is kept for that submission.
  [[nodiscard]] Result<std::optional<SubmitResponse>> find(const std::string& submission_id);
  // Once the upload is done or can no longer be taken up; nothing kept is
  // no failure.
  Status forget(const std::string& submission_id);

  [[nodiscard]] static SecretEntry entry(const std::string& submission_id);

 private:
  std::shared_ptr<SecretStore> secrets_;
};

}  // namespace tollimerra
