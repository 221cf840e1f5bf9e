#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/secret_store.hpp"
#include "services/credentials/keychain_lock.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// The user's Developer ID signing identities in the keychain: one item
// lists every identity's summary, one item per identity holds its private
// key and certificates (see identity_document.hpp). The key and the
// certificates are kept nowhere else. Nothing is cached; every operation
// reads the keychain afresh and writes its change before it returns.
//
// Changes are read-modify-writes of the list. They are serialised among
// threads and among processes (the command line and the window may run at
// once) by a lock file, held from reading the list to the last write.
class IdentityStore {
 public:
  // Locks in the user's default lock folder.
  explicit IdentityStore(std::shared_ptr<SecretStore> secrets);
  // Locks in `lock_directory`; processes must agree on it to exclude each other.
  IdentityStore(std::shared_ptr<SecretStore> secrets, std::filesystem::path lock_directory);

  // Stores the identity; one of the same SHA-1 that is already stored is
  // replaced in place, otherwise it goes to the end of the list.
  [[nodiscard]] Result<IdentitySummary> import(const SigningIdentity& identity);
  [[nodiscard]] Result<std::vector<IdentitySummary>> list();
  // Removes the identity with this SHA-1, in either case. Fails NotFound
  // when the keychain holds none.
  [[nodiscard]] Status remove(const std::string& sha1);
  // The identity whose SHA-1 (in either case) or whose whole name is
  // `name_or_sha1`. Fails NotFound when none is, and Usage, naming the
  // SHA-1s to choose from, when several identities have that name.
  [[nodiscard]] Result<SigningIdentity> find(const std::string& name_or_sha1);

  // Succeeds when the keychain can be reached at all; otherwise fails with
  // the platform's reason alone.
  [[nodiscard]] Status reach_keychain() { return secrets_->reach(); }

  [[nodiscard]] static SecretEntry list_entry();
  [[nodiscard]] static SecretEntry identity_entry(const std::string& sha1);

 private:
  [[nodiscard]] Result<std::vector<IdentitySummary>> read_list();
  [[nodiscard]] Status write_list(const std::vector<IdentitySummary>& summaries);
  [[nodiscard]] Result<SigningIdentity> read_identity(const IdentitySummary& summary);

  std::shared_ptr<SecretStore> secrets_;
  KeychainLock lock_;
};

// The summary whose SHA-1 or name `name_or_sha1` is, among `summaries`, as
// IdentityStore::find and the environment's identity choose: a SHA-1 (40
// hexadecimal digits, either case) first, then the exact name; nothing when
// none matches, Usage naming the SHA-1s when a name is ambiguous.
[[nodiscard]] Result<std::optional<IdentitySummary>> choose_identity(const std::vector<IdentitySummary>& summaries,
                                                                     const std::string& name_or_sha1);

}  // namespace tollimerra::signing
