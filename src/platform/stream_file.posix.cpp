#include <sys/stat.h>

#include <cerrno>

#include "platform/regular_file.hpp"
#include "platform/stream_file.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {

Result<StreamFile> open_stream_file(const std::filesystem::path& path) {
  auto descriptor = open_regular_file(path, FinalLink::Follow);
  if (!descriptor) return failure(descriptor.error());
  // StreamFile closes the stream; the analyzer, which does not follow
  // destructors here, cannot see that.
  // NOLINTNEXTLINE(clang-analyzer-unix.Stream)
  StreamFile file(::fdopen(descriptor->get(), "rb"));
  if (!file) return failure(ErrorKind::FileSystem, system_error_text(errno));
  // The stream closes the descriptor from now on.
  static_cast<void>(descriptor->release());
  return file;
}

Result<std::uint64_t> stream_file_size(std::FILE* file) {
  struct stat metadata {};
  if (::fstat(::fileno(file), &metadata) != 0) return failure(ErrorKind::FileSystem, system_error_text(errno));
  return static_cast<std::uint64_t>(metadata.st_size);
}

Status seek_stream_file(std::FILE* file, std::uint64_t offset) {
  if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return failure(ErrorKind::FileSystem, system_error_text(errno));
  }
  return {};
}

}  // namespace tollimerra
