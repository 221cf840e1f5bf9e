#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {

Result<int> open_regular_file(const std::filesystem::path& path, FinalLink final_link) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (final_link == FinalLink::Refuse) flags |= O_NOFOLLOW;
  int descriptor = -1;
  do {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    descriptor = ::open(path.c_str(), flags);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return failure(system_error_text(errno));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    const int error_number = errno;
    ::close(descriptor);
    return failure(system_error_text(error_number));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return failure(not_a_regular_file_text);
  }
  // Reads of a regular file never wait anyway; blocking mode again keeps
  // every later use ordinary.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  if (::fcntl(descriptor, F_SETFL, O_RDONLY) != 0) {
    const int error_number = errno;
    ::close(descriptor);
    return failure(system_error_text(error_number));
  }
  return descriptor;
}

}  // namespace tollimerra
