#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_lock.hpp"
#include "platform/owned_descriptor.hpp"

namespace tollimerra {
namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::generic_category().message(error);
}

// Opens the folder itself (never a link standing in for it) and checks that
// nobody else can place or swap files in it.
Result<OwnedDescriptor> open_private_directory(const std::filesystem::path& directory) {
  // The parent may be a cache folder that does not exist yet; when it cannot
  // be made, creating the folder below reports why.
  ::mkdir(directory.parent_path().c_str(), 0700);
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return failure(describe("cannot create the lock folder", directory, errno));
  }
  OwnedDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.is_open()) return failure(describe("cannot open the lock folder", directory, errno));
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) return failure(describe("cannot inspect the lock folder", directory, errno));
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return failure("the lock folder " + directory.string() + " is not private to this user");
  }
  return folder;
}

std::optional<std::filesystem::path> absolute_setting(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing here modifies the environment
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& directory, std::string_view file_name) {
  auto folder = open_private_directory(directory);
  if (!folder) return failure(folder.error());
  const std::string name(file_name);
  OwnedDescriptor file(::openat(folder->get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.is_open()) return failure(describe("cannot open the lock file", directory / name, errno));
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure(describe("cannot lock", directory / name, errno));
  }
  return FileLock(std::move(file));
}

Result<std::filesystem::path> default_lock_directory() {
  if (auto runtime = absolute_setting("XDG_RUNTIME_DIR")) return *runtime / "tollimerra";
  if (auto cache = absolute_setting("XDG_CACHE_HOME")) return *cache / "tollimerra";
  if (auto home = absolute_setting("HOME")) return *home / ".cache" / "tollimerra";
  return failure(std::string("no folder for lock files: XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME are unset"));
}

}  // namespace tollimerra
