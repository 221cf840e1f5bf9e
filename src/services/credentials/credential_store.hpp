#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "models/credential.hpp"
#include "platform/secret_store.hpp"
#include "services/credentials/credential_document.hpp"
#include "services/credentials/environment_key.hpp"
#include "services/credentials/keychain_lock.hpp"

namespace tollimerra {

// The user's App Store Connect API keys in the keychain: one item holds the
// metadata document (every key's public fields and the active key), one item
// per key holds its private key text. Nothing is cached; every operation
// reads the keychain afresh and writes its change before it returns.
//
// Changes are read-modify-writes of the metadata item. They are serialised
// among threads and among processes (the command line and the window may run
// at once) by a lock file, held from reading the document to the last write.
class CredentialStore {
 public:
  // Locks in the user's default lock folder.
  explicit CredentialStore(std::shared_ptr<SecretStore> secrets);
  // Locks in `lock_directory`; processes must agree on it to exclude each other.
  CredentialStore(std::shared_ptr<SecretStore> secrets, std::filesystem::path lock_directory);

  // The metadata document; moves the older single-item layout over first when
  // only that exists.
  [[nodiscard]] Result<StoredCredentials> load_store();

  [[nodiscard]] Result<std::vector<CredentialSummary>> list_credentials();
  [[nodiscard]] Result<Credential> get_credential(const std::string& key_id);
  [[nodiscard]] Result<std::string> get_p8_content(const std::string& key_id);
  // Adds the key at the end of the list, or updates it in place; never makes
  // it active.
  [[nodiscard]] Status store_credential(const Credential& credential, const std::string& p8_content);
  [[nodiscard]] Status set_active(const std::string& key_id);
  // Removing a key that is not stored succeeds.
  [[nodiscard]] Status delete_credential(const std::string& key_id);

  // Makes a key given through the environment the active key in place of
  // the one the keychain names, so that the keychain is not asked for it.
  // Called once, before the store is shared among threads.
  void use_environment_key(EnvironmentKey key) { environment_key_ = std::move(key); }
  [[nodiscard]] const std::optional<EnvironmentKey>& environment_key() const { return environment_key_; }

  // Succeeds when the keychain can be reached at all; otherwise fails with
  // the platform's reason alone.
  [[nodiscard]] Status reach_keychain() { return secrets_->reach(); }

  [[nodiscard]] static SecretEntry metadata_entry();
  [[nodiscard]] static SecretEntry legacy_entry();
  [[nodiscard]] static SecretEntry p8_entry(const std::string& key_id);
  // An item that does not exist counts as deleted.
  [[nodiscard]] Status delete_entry_if_exists(const SecretEntry& entry);

 private:
  // The following expect the lock to be held.
  [[nodiscard]] Result<StoredCredentials> load_locked();
  [[nodiscard]] Result<StoredCredentials> migrate_legacy(const std::string& legacy_text);
  [[nodiscard]] Status write_store(const StoredCredentials& store);

  [[nodiscard]] Result<std::optional<std::string>> read_item(const SecretEntry& entry);

  std::shared_ptr<SecretStore> secrets_;
  std::optional<EnvironmentKey> environment_key_;
  KeychainLock lock_;
};

}  // namespace tollimerra
