#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_file.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {

Result<FileCreation> create_private_file(const std::filesystem::path& path) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is the only way to ask for O_EXCL with a mode
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor < 0) {
    if (errno == EEXIST) return FileCreation::AlreadyExists;
    return failure(system_error_text(errno));
  }
  ::close(descriptor);
  return FileCreation::Created;
}

Status create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& component : folder) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return failure(ErrorKind::FileSystem,
                     "cannot create the folder " + partial.string() + ": " + system_error_text(errno));
    }
  }
  // mkdir answers EEXIST for a file of any type standing in the way.
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return failure(ErrorKind::FileSystem, "cannot create the folder " + folder.string() + ": it is not a folder");
  }
  return {};
}

Status create_private_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), S_IRWXU) != 0) return failure(ErrorKind::FileSystem, system_error_text(errno));
  // The umask can only take bits away; this makes sure none were added.
  if (::chmod(path.c_str(), S_IRWXU) != 0) return failure(ErrorKind::FileSystem, system_error_text(errno));
  return {};
}

}  // namespace tollimerra
