#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "services/credentials/environment_key.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// What TOLLIMERRA_SIGN_P12 (the path of a .p12 file) and
// TOLLIMERRA_SIGN_P12_PASSWORD hold, read once at start-up; an empty value
// counts as unset. Together they give a signing identity to every command
// of the process without the keychain, for machines that have none (CI
// runners). The password is wiped when the value goes.
struct IdentityVariables {
  IdentityVariables() = default;
  IdentityVariables(std::optional<std::string> p12_file_value, std::optional<std::string> password_value)
      : p12_file(std::move(p12_file_value)), password(std::move(password_value)) {}
  IdentityVariables(const IdentityVariables&) = default;
  IdentityVariables& operator=(const IdentityVariables&) = default;
  IdentityVariables(IdentityVariables&&) noexcept = default;
  IdentityVariables& operator=(IdentityVariables&&) noexcept = default;
  ~IdentityVariables();

  std::optional<std::string> p12_file;
  std::optional<std::string> password;
};

[[nodiscard]] IdentityVariables identity_variables(const EnvironmentLookup& lookup);

// Whether the variables say anything at all: either of them set.
[[nodiscard]] bool names_an_identity(const IdentityVariables& variables);

// The identity in the file the variables name, read afresh from the file
// on every call; nothing when neither variable is set. Fails Usage when only
// one of them is set, or when TOLLIMERRA_SIGN_P12 holds what looks like the
// file's content rather than its path (which is then never quoted); fails
// with read_p12's kind and text after the variable's name and the path when
// the file cannot be read or opened. No text quotes the password.
[[nodiscard]] Result<std::optional<SigningIdentity>> environment_identity(const IdentityVariables& variables);

// Reads the .p12 file at `path` with `password`: its identity, or a failure
// after "Failed to read the .p12 file PATH: " (the file) or read_p12's own.
[[nodiscard]] Result<SigningIdentity> read_p12_file(const std::string& path, const std::string& password);

}  // namespace tollimerra::signing
