#include <fcntl.h>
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

}  // namespace tollimerra
