/*
 * Keeps API keys in a secret store, with the metadata in one item and the private keys in items of
 * their own. Read operations go through load_store(), which takes the lock when it finds a legacy
 * item and no metadata. Changes take the lock first, read through load_locked(), edit the document
 * in memory and pass it whole to write_store(), so the lock spans the read and the write. Private
 * key items are written or deleted before the metadata that lists them.
 */
#include "services/credentials/credential_store.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace tollimerra {
namespace {

// Part of the address of the stored items: with another value here, keys already in the keychain
// would no longer be found.
constexpr const char* kService = "tollimerra";
// Processes exclude one another by locking the same file, so one that used a different name could
// write in the middle of another's change.
constexpr const char* kLockFileName = "credentials.lock";

std::unexpected<Error> keyring_error(Error cause) { return failure("Keyring error: ", std::move(cause)); }

Result<StoredCredentials> parse_metadata(const std::string& text) {
  auto store = parse_stored_credentials(text);
  if (!store) return failure("Failed to parse credential store: ", store.error());
  return store;
}

}  // namespace

CredentialStore::CredentialStore(std::shared_ptr<SecretStore> secrets)
    : secrets_(std::move(secrets)), lock_(kLockFileName) {}

CredentialStore::CredentialStore(std::shared_ptr<SecretStore> secrets, std::filesystem::path lock_directory)
    : secrets_(std::move(secrets)), lock_(kLockFileName, std::move(lock_directory)) {}

SecretEntry CredentialStore::metadata_entry() { return {kService, "credentials-meta"}; }
SecretEntry CredentialStore::legacy_entry() { return {kService, "credentials"}; }
// The id "ABC" gives "credential-p8:ABC". The prefix keeps these items apart from the two fixed
// names above, whatever the id is.
SecretEntry CredentialStore::p8_entry(const std::string& key_id) { return {kService, "credential-p8:" + key_id}; }

// The result has two layers for callers to test: a failure means the read went wrong, while a
// success without text means there is no such item.
Result<std::optional<std::string>> CredentialStore::read_item(const SecretEntry& entry) {
  auto value = secrets_->read(entry);
  if (!value) return keyring_error(value.error());
  return value;
}

Result<StoredCredentials> CredentialStore::load_store() {
  // Reading needs no lock: each write replaces a whole item. Only a pending
  // migration writes, and it re-reads under the lock in case another caller
  // finished it meanwhile.
  auto metadata = read_item(metadata_entry());
  if (!metadata) return failure(metadata.error());
  if (const auto& text = *metadata; text.has_value()) return parse_metadata(*text);
  auto legacy = read_item(legacy_entry());
  if (!legacy) return failure(legacy.error());
  // With neither item present, as before the first key is added, the answer is an empty document
  // and the lock is not touched.
  if (!legacy->has_value()) return StoredCredentials{};
  auto guard = lock_.acquire();
  if (!guard) return failure(guard.error());
  return load_locked();
}

// Does not acquire the lock itself, so a method that already holds it can read here and write
// afterwards under the same hold.
Result<StoredCredentials> CredentialStore::load_locked() {
  auto metadata = read_item(metadata_entry());
  if (!metadata) return failure(metadata.error());
  if (const auto& text = *metadata; text.has_value()) return parse_metadata(*text);
  auto legacy = read_item(legacy_entry());
  if (!legacy) return failure(legacy.error());
  if (const auto& text = *legacy; text.has_value()) return migrate_legacy(*text);
  return StoredCredentials{};
}

// The legacy item is deleted last, so an attempt that stops anywhere leaves
// it in place and the next load runs the migration again from the start.
Result<StoredCredentials> CredentialStore::migrate_legacy(const std::string& legacy_text) {
  auto legacy = parse_legacy_credential_store(legacy_text);
  if (!legacy) return failure("Failed to parse legacy credential store: ", legacy.error());

  // A key listed twice keeps its first entry, the one look-ups found before;
  // a later duplicate would otherwise overwrite that entry's private key.
  std::vector<const LegacyStoredCredential*> kept;
  std::set<std::string> seen;
  StoredCredentials store;
  // With entries A, B, A the second A fails to insert and is skipped, which leaves A, B in their
  // original order.
  for (const auto& entry : legacy->credentials) {
    if (!seen.insert(entry.key_id).second) continue;
    // The pointers refer into legacy->credentials, which must not grow or shrink until the private
    // keys have been written below.
    kept.push_back(&entry);
    store.credentials.push_back({.key_id = entry.key_id, .issuer_id = entry.issuer_id, .label = entry.label});
  }
  store.active_key_id = legacy->active_key_id;

  // The private keys must all be stored before the metadata. Once a metadata item exists, loading
  // no longer looks at the legacy item, so a key not yet copied would be listed but have no
  // private key to sign with.
  for (const auto* entry : kept) {
    if (auto written = secrets_->write(p8_entry(entry->key_id), entry->p8_content); !written) {
      return keyring_error(written.error());
    }
  }
  if (auto saved = write_store(store); !saved) return failure(saved.error());
  if (auto deleted = delete_entry_if_exists(legacy_entry()); !deleted) return failure(deleted.error());
  return store;
}

Status CredentialStore::write_store(const StoredCredentials& store) {
  auto text = serialize_stored_credentials(store);
  if (!text) return failure("Failed to serialize credential store: ", text.error());
  if (auto written = secrets_->write(metadata_entry(), *text); !written) return keyring_error(written.error());
  return {};
}

Result<std::vector<CredentialSummary>> CredentialStore::list_credentials() {
  auto store = load_store();
  if (!store) return failure(store.error());
  std::vector<CredentialSummary> summaries;
  summaries.reserve(store->credentials.size());
  for (const auto& entry : store->credentials) {
    // An empty active_key_id compares unequal to every id, so with no active key no summary is
    // marked as active.
    summaries.push_back({.key_id = entry.key_id,
                         .issuer_id = entry.issuer_id,
                         .label = entry.label,
                         .is_active = store->active_key_id == entry.key_id});
  }
  return summaries;
}

Result<Credential> CredentialStore::get_credential(const std::string& key_id) {
  auto store = load_store();
  if (!store) return failure(store.error());
  for (const auto& entry : store->credentials) {
    if (entry.key_id == key_id) return entry;
  }
  return failure(ErrorKind::NotFound, "Credential not found: " + key_id);
}

Result<std::string> CredentialStore::get_p8_content(const std::string& key_id) {
  // Loaded only so that a pending migration has moved the key to its item.
  if (auto store = load_store(); !store) return failure(store.error());
  auto value = read_item(p8_entry(key_id));
  if (!value) return failure(value.error());
  // The reference is not const, so the move hands over the private key's string instead of copying
  // it.
  if (auto& text = *value; text.has_value()) return std::move(*text);
  return failure(".p8 key not found for: " + key_id);
}

Status CredentialStore::store_credential(const Credential& credential, const std::string& p8_content) {
  auto guard = lock_.acquire();
  if (!guard) return failure(guard.error());
  auto store = load_locked();
  if (!store) return failure(store.error());
  // For a new key, a metadata write that fails after this leaves an unlisted private key item, not
  // a listed key without one. Storing the same key again overwrites that item.
  if (auto written = secrets_->write(p8_entry(credential.key_id), p8_content); !written) {
    return keyring_error(written.error());
  }
  auto existing = std::ranges::find(store->credentials, credential.key_id, &Credential::key_id);
  if (existing != store->credentials.end()) {
    existing->issuer_id = credential.issuer_id;
    existing->label = credential.label;
  } else {
    store->credentials.push_back(credential);
  }
  return write_store(*store);
}

Status CredentialStore::set_active(const std::string& key_id) {
  auto guard = lock_.acquire();
  if (!guard) return failure(guard.error());
  auto store = load_locked();
  if (!store) return failure(store.error());
  // An unknown id is refused before anything changes, so this method cannot make a key active that
  // the list does not hold.
  if (std::ranges::find(store->credentials, key_id, &Credential::key_id) == store->credentials.end()) {
    return failure(ErrorKind::NotFound, "Credential not found: " + key_id);
  }
  store->active_key_id = key_id;
  return write_store(*store);
}

Status CredentialStore::delete_credential(const std::string& key_id) {
  auto guard = lock_.acquire();
  if (!guard) return failure(guard.error());
  auto store = load_locked();
  if (!store) return failure(store.error());
  std::erase_if(store->credentials, [&](const Credential& entry) { return entry.key_id == key_id; });
  // No other key takes over as the active one. If the id stayed, get_active_token() would look up
  // an entry that is gone and report it as not found, not that no key is active.
  if (store->active_key_id == key_id) store->active_key_id.reset();
  // If this succeeds and the metadata write then fails, the key is still listed without its
  // private key. Deleting it again finishes the work, because an item that is already gone is no
  // error.
  if (auto deleted = delete_entry_if_exists(p8_entry(key_id)); !deleted) return failure(deleted.error());
  return write_store(*store);
}

Status CredentialStore::delete_entry_if_exists(const SecretEntry& entry) {
  if (auto removed = secrets_->remove(entry); !removed) return keyring_error(removed.error());
  return {};
}

}  // namespace tollimerra
