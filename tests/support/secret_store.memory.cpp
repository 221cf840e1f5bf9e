/*
 * Keeps secrets in a map and lets tests script errors. Each operation takes the mutex, asks
 * whether a failure is scripted for it, and only then touches the items, so a failed call changes
 * nothing. Scripted failures stay in force until they are cleared.
 */
#include "support/secret_store.memory.hpp"

namespace tollimerra {

// Takes no lock itself: callers must already hold mutex_, which is not recursive. An unreachable
// keychain takes precedence over a failure scripted for the account.
std::optional<std::string> MemorySecretStore::scripted_failure(Operation operation, const std::string& account) const {
  if (unreachable_) return unreachable_;
  auto found = failures_.find({operation, account});
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

Result<std::optional<std::string>> MemorySecretStore::read(const SecretEntry& entry) {
  std::scoped_lock lock(mutex_);
  if (auto message = scripted_failure(Operation::Read, entry.account)) return failure(*message);
  auto found = items_.find({entry.service, entry.account});
  // A missing item is a success holding an empty optional, distinct from a failed read.
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Status MemorySecretStore::write(const SecretEntry& entry, const std::string& value) {
  std::scoped_lock lock(mutex_);
  if (auto message = scripted_failure(Operation::Write, entry.account)) return failure(*message);
  items_[{entry.service, entry.account}] = value;
  return {};
}

Result<bool> MemorySecretStore::remove(const SecretEntry& entry) {
  std::scoped_lock lock(mutex_);
  if (auto message = scripted_failure(Operation::Remove, entry.account)) return failure(*message);
  return items_.erase({entry.service, entry.account}) > 0;
}

Status MemorySecretStore::reach() {
  std::scoped_lock lock(mutex_);
  // Failures scripted for single accounts do not count here.
  if (unreachable_) return failure(*unreachable_);
  return {};
}

void MemorySecretStore::make_unreachable(const std::string& reason) {
  std::scoped_lock lock(mutex_);
  unreachable_ = reason;
}

void MemorySecretStore::fail(Operation operation, const std::string& account, const std::string& message) {
  std::scoped_lock lock(mutex_);
  failures_[{operation, account}] = message;
}

void MemorySecretStore::clear_failures() {
  std::scoped_lock lock(mutex_);
  failures_.clear();
  // The stored items survive, so reads find them again after recovery.
  unreachable_.reset();
}

std::map<std::pair<std::string, std::string>, std::string> MemorySecretStore::items() const {
  std::scoped_lock lock(mutex_);
  return items_;
}

}  // namespace tollimerra
