#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/regular_file.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {

Result<OwnedDescriptor> open_regular_file(const std::filesystem::path& path, FinalLink final_link) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (final_link == FinalLink::Refuse) flags |= O_NOFOLLOW;
  OwnedDescriptor descriptor;
  do {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    descriptor = OwnedDescriptor(::open(path.c_str(), flags));
  } while (!descriptor.is_open() && errno == EINTR);
  if (!descriptor.is_open()) return failure(system_error_text(errno));
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) return failure(system_error_text(errno));
  if (!S_ISREG(status.st_mode)) return failure(not_a_regular_file_text);
  // Reads of a regular file never wait anyway; blocking mode again keeps
  // every later use ordinary.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  if (::fcntl(descriptor.get(), F_SETFL, O_RDONLY) != 0) return failure(system_error_text(errno));
  return descriptor;
}

Result<std::uint64_t> size_on_disk(const OwnedDescriptor& file) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failure(ErrorKind::FileSystem, system_error_text(errno));
  return static_cast<std::uint64_t>(status.st_size);
}

Result<SequentialFile> SequentialFile::open(const std::filesystem::path& path) {
  auto opened = open_regular_file(path, FinalLink::Follow);
  if (!opened) return failure(opened.error());
#ifdef POSIX_FADV_SEQUENTIAL
  // Only a hint for a larger read-ahead; reading is correct without it.
  static_cast<void>(::posix_fadvise(opened->get(), 0, 0, POSIX_FADV_SEQUENTIAL));
#endif
  // The size only guides callers (a part size, a progress scale); the reads
  // return whatever the file holds by then.
  const std::uint64_t size = size_on_disk(*opened).value_or(0);
  return SequentialFile(std::move(*opened), size);
}

Result<std::size_t> SequentialFile::read_some(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t count = ::read(descriptor_.get(), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return failure(ErrorKind::FileSystem, system_error_text(errno));
  }
}

Result<std::string> read_regular_file(const std::filesystem::path& path, FinalLink final_link, std::uint64_t limit,
                                      std::string_view too_large_text) {
  auto opened = open_regular_file(path, final_link);
  if (!opened) return failure(opened.error());
  const OwnedDescriptor file = std::move(*opened);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failure(system_error_text(errno));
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
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failure(system_error_text(errno));
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace tollimerra
