/*
 * Takes a mutex and then a lock file, and hands both back in one Held object whose destruction
 * releases them.
 */
#include "services/credentials/keychain_lock.hpp"

namespace tollimerra {

KeychainLock::KeychainLock(std::string file_name)
    : file_name_(std::move(file_name)), lock_directory_(default_lock_directory()) {}

KeychainLock::KeychainLock(std::string file_name, std::filesystem::path lock_directory)
    : file_name_(std::move(file_name)), lock_directory_(std::move(lock_directory)) {}

Result<KeychainLock::Held> KeychainLock::acquire() {
  std::unique_lock in_process(mutex_);
  // A folder lookup that failed at construction is stored and reported here, on each call;
  // returning early unlocks the mutex.
  if (!lock_directory_) return failure("Keyring error: ", lock_directory_.error());
  auto across_processes = FileLock::acquire(*lock_directory_, file_name_);
  if (!across_processes) return failure("Keyring error: ", across_processes.error());
  return Held(std::move(in_process), std::move(*across_processes));
}

}  // namespace tollimerra
