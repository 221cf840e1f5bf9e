#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "services/signing/environment_identity.hpp"
#include "services/signing/identity_store.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// Every signing identity the process can use: the one the
// TOLLIMERRA_SIGN_P12 variables give, when they do, and those in the
// keychain. This is where a signer turns the `--identity` it was given
// (a name or a SHA-1) into a key and its certificates. One is made per
// process and shared among its commands.
//
// The environment's identity is read from its file once and kept until the
// file changes (its size or modification time): a signing asks for it more
// than once, and each reading derives keys from the password. Keeping the
// key exposes nothing more, since the password that opens it stays in the
// process's environment all along.
class SigningIdentities {
 public:
  explicit SigningIdentities(std::shared_ptr<IdentityStore> keychain, IdentityVariables variables = {});

  // Takes what the TOLLIMERRA_SIGN_P12 variables hold, read from the
  // process's environment. Called once, before the identities are shared
  // among threads.
  void use_environment(IdentityVariables variables) {
    variables_ = std::move(variables);
    environment_reading_.reset();
  }

  // The keychain alone, for importing and removing: the environment's
  // identity is never written to it.
  [[nodiscard]] IdentityStore& keychain() { return *keychain_; }
  [[nodiscard]] const IdentityVariables& variables() const { return variables_; }

  // The environment's identity first (when the variables name one), then
  // the keychain's in their order. With the environment's identity, a
  // keychain that cannot be reached at all (a machine without a desktop
  // session) adds nothing instead of failing. Fails with the variables'
  // text when they name an identity wrongly (see environment_identity).
  [[nodiscard]] Result<std::vector<IdentitySummary>> list();

  // The identity named `name_or_sha1`: its SHA-1 (40 hexadecimal digits,
  // either case) or its whole name, "Developer ID Application: Name
  // (TEAMID)". The environment's identity answers first, without the
  // keychain being read; then the keychain's. Fails NotFound when none has
  // that name, Usage naming the SHA-1s when several in the keychain have
  // it, Unavailable when the keychain cannot be reached and the variables
  // name no identity that matches, and with the variables' text when they
  // name an identity wrongly.
  [[nodiscard]] Result<SigningIdentity> find(const std::string& name_or_sha1);

 private:
  // The environment's identity, as kept or read afresh.
  [[nodiscard]] Result<std::optional<SigningIdentity>> environment();

  struct EnvironmentReading {
    std::uintmax_t file_size = 0;
    std::filesystem::file_time_type modified;
    std::optional<SigningIdentity> identity;
  };

  std::shared_ptr<IdentityStore> keychain_;
  IdentityVariables variables_;
  std::mutex environment_mutex_;
  std::optional<EnvironmentReading> environment_reading_;
};

}  // namespace tollimerra::signing
