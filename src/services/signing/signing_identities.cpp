#include "services/signing/signing_identities.hpp"

#include <utility>

#include "services/credentials/secret_variables.hpp"

namespace tollimerra::signing {
namespace {

// Both ways of giving an identity, for the texts that say there is none: a
// CI runner has no keychain, and its user needs to hear of the variables.
std::string unreachable_keychain_text(const std::string& reason) {
  return "No signing identity: name one with " + std::string(sign_p12_variable) + " (the .p12 file's path) and " +
         std::string(sign_p12_password_variable) +
         ", or import one into the keychain (the keychain could not be reached: " + reason + ")";
}

}  // namespace

SigningIdentities::SigningIdentities(std::shared_ptr<IdentityStore> keychain, IdentityVariables variables)
    : keychain_(std::move(keychain)), variables_(std::move(variables)) {}

Result<std::optional<SigningIdentity>> SigningIdentities::environment() {
  std::error_code error;
  const std::filesystem::path file = variables_.p12_file.value_or(std::string());
  const std::uintmax_t file_size = std::filesystem::file_size(file, error);
  const std::filesystem::file_time_type modified =
      error ? std::filesystem::file_time_type() : std::filesystem::last_write_time(file, error);
  // Unset variables, and a file that cannot be read, give their own
  // answers every time.
  if (error || !variables_.password) return environment_identity(variables_);
  const std::scoped_lock lock(environment_mutex_);
  if (environment_reading_ && environment_reading_->file_size == file_size &&
      environment_reading_->modified == modified) {
    return environment_reading_->identity;
  }
  std::optional<SigningIdentity> identity = TRY(environment_identity(variables_));
  environment_reading_ = EnvironmentReading{.file_size = file_size, .modified = modified, .identity = identity};
  return identity;
}

Result<std::vector<IdentitySummary>> SigningIdentities::list() {
  const std::optional<SigningIdentity> from_environment = TRY(environment());
  std::vector<IdentitySummary> summaries;
  if (from_environment) summaries.push_back(from_environment->summary);
  auto stored = keychain_->list();
  if (!stored) {
    // Asked only once reading failed, so that a working keychain costs
    // nothing more.
    if (auto reached = keychain_->reach_keychain(); !reached) {
      if (from_environment) return summaries;
      return failure(ErrorKind::Unavailable, unreachable_keychain_text(reached.error().text));
    }
    return failure(stored.error());
  }
  for (IdentitySummary& summary : *stored) {
    // The same certificate imported as well is listed once, as the one that
    // find() answers.
    if (from_environment && summary.sha1 == from_environment->summary.sha1) continue;
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

Result<SigningIdentity> SigningIdentities::find(const std::string& name_or_sha1) {
  std::optional<SigningIdentity> from_environment = TRY(environment());
  if (from_environment) {
    const std::optional<IdentitySummary> chosen = TRY(choose_identity({from_environment->summary}, name_or_sha1));
    if (chosen) return std::move(*from_environment);
  }
  auto stored = keychain_->find(name_or_sha1);
  if (stored) return stored;
  if (stored.error().kind == ErrorKind::NotFound) {
    if (!from_environment) return stored;
    return failure(ErrorKind::NotFound, "No signing identity \"" + name_or_sha1 + "\" is in the keychain or in " +
                                            std::string(sign_p12_variable));
  }
  if (auto reached = keychain_->reach_keychain(); !reached) {
    if (from_environment) {
      return failure(ErrorKind::NotFound, "No signing identity \"" + name_or_sha1 + "\" is in " +
                                              std::string(sign_p12_variable) +
                                              " (the keychain could not be reached: " + reached.error().text + ")");
    }
    return failure(ErrorKind::Unavailable, unreachable_keychain_text(reached.error().text));
  }
  return stored;
}

}  // namespace tollimerra::signing
