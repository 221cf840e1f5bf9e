#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "platform/owned_descriptor.hpp"

namespace tollimerra {

// An exclusive advisory lock on a file in a folder private to the user. It
// excludes every other holder of the same file: other processes, and other
// threads of this process that took their own lock. Released on destruction.
class FileLock {
 public:
  // Creates the folder (mode 0700) and the file when missing, then waits for
  // the lock. Refuses a folder that other users may write to and a file that
  // is a symbolic link.
  [[nodiscard]] static Result<FileLock> acquire(const std::filesystem::path& directory, std::string_view file_name);

  // Closing the descriptor releases the lock.
 private:
  explicit FileLock(OwnedDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  OwnedDescriptor descriptor_;
};

// The folder for the user's lock files: "tollimerra" in $XDG_RUNTIME_DIR when
// it is set, else in $XDG_CACHE_HOME, else in ~/.cache. Relative settings are
// ignored, as the base-directory convention asks.
[[nodiscard]] Result<std::filesystem::path> default_lock_directory();

}  // namespace tollimerra
