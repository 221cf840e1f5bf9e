#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/secret_store.hpp"

namespace tollimerra {

// A keychain held in memory, for tests. Failures can be scripted per
// operation and account to exercise the callers' error paths.
class MemorySecretStore final : public SecretStore {
 public:
  enum class Operation { Read, Write, Remove };

  Result<std::optional<std::string>> read(const SecretEntry& entry) override;
  Status write(const SecretEntry& entry, const std::string& value) override;
  Result<bool> remove(const SecretEntry& entry) override;
  Status reach() override;

  // Makes every later `operation` on `account` fail with `message`.
  void fail(Operation operation, const std::string& account, const std::string& message);
  // Makes the keychain unreachable, every operation failing with `reason`,
  // as on a machine without a session bus.
  void make_unreachable(const std::string& reason);
  // Ends every scripted failure, as when the keychain recovers.
  void clear_failures();
  // A copy of every item, keyed by (service, account).
  [[nodiscard]] std::map<std::pair<std::string, std::string>, std::string> items() const;

 private:
  [[nodiscard]] std::optional<std::string> scripted_failure(Operation operation, const std::string& account) const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::map<std::pair<Operation, std::string>, std::string> failures_;
  std::optional<std::string> unreachable_;
};

}  // namespace tollimerra
