#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "core/result.hpp"
#include "platform/file_lock.hpp"

namespace tollimerra {

// Orders the changes of one group of keychain items: a mutex orders this
// process's threads, a lock file orders processes. Reading needs no lock
// where every write replaces a whole item.
class KeychainLock {
 public:
  // Both locks, released together.
  class Held {
   public:
    Held(std::unique_lock<std::mutex> in_process, FileLock across_processes)
        : in_process_(std::move(in_process)), across_processes_(std::move(across_processes)) {}

   private:
    std::unique_lock<std::mutex> in_process_;
    FileLock across_processes_;
  };

  // The lock file `file_name` in the user's lock folder.
  explicit KeychainLock(std::string file_name);
  // In `lock_directory`; processes must agree on it to exclude each other.
  KeychainLock(std::string file_name, std::filesystem::path lock_directory);

  // Waits for both locks. Failures read "Keyring error: " and the reason.
  [[nodiscard]] Result<Held> acquire();

 private:
  std::string file_name_;
  Result<std::filesystem::path> lock_directory_;
  std::mutex mutex_;
};

}  // namespace tollimerra
