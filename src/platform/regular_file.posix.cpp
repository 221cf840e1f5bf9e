#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

Result<std::string> read_regular_file(const std::filesystem::path& path, FinalLink final_link, std::uint64_t limit,
                                      std::string_view too_large_text) {
  auto opened = open_regular_file(path, final_link);
  if (!opened) return failure(opened.error());
  struct CloseOnExit {
    int descriptor;
    ~CloseOnExit() { ::close(descriptor); }
  } file{*opened};
  struct stat status {};
  if (::fstat(file.descriptor, &status) != 0) return failure(system_error_text(errno));
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > limit) return failure(std::string(too_large_text));

  // One byte beyond the size, so that a file that grew since is noticed; a
  // buffer made once, so that no copy of the contents is left behind by a
  // reallocation unless the file did grow.
  std::string bytes(static_cast<std::size_t>(size + 1), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > limit) return failure(std::string(too_large_text));
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::uint64_t{filled} * 2)));
    }
    const ssize_t count = ::read(file.descriptor, bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failure(system_error_text(errno));
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace tollimerra
