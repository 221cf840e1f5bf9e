#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tollimerra {

// Address of one generic-password item in the user's keychain.
struct SecretEntry {
  std::string service;
  std::string account;
};

// The seam to the platform's keychain, reduced to what the credential store
// needs. Error texts are the back end's own descriptions; an absent item is
// not an error.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The item's value, or no value when the item does not exist.
  [[nodiscard]] virtual Result<std::optional<std::string>> read(const SecretEntry& entry) = 0;
  // Creates the item or replaces its value.
  [[nodiscard]] virtual Status write(const SecretEntry& entry, const std::string& value) = 0;
  // Deletes the item; answers false when there was nothing to delete.
  [[nodiscard]] virtual Result<bool> remove(const SecretEntry& entry) = 0;
  // Succeeds when the keychain service can be reached at all; fails with the
  // platform's reason when it cannot (no session bus, no Secret Service on
  // it), which tells a machine without a keychain from a failing keychain.
  [[nodiscard]] virtual Status reach() = 0;
};

// The back end built here: the Secret Service through libsecret
// (secret_store.libsecret.cpp). Another platform's keychain would go behind
// the same interface; none is written yet.
[[nodiscard]] std::unique_ptr<SecretStore> make_platform_secret_store();

}  // namespace tollimerra
