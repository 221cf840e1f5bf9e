#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <string>

#include "platform/replacement_file.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {
namespace {

constexpr std::size_t copy_buffer_size = 1U << 20U;

std::filesystem::path temporary_name(const std::filesystem::path& target) {
  std::random_device random;
  const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(random());
  return target.parent_path() / ("." + target.filename().string() + ".tollimerra-" + suffix);
}

Result<void> write_all(int descriptor, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t count = ::write(descriptor, data, length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failure(system_error_text(errno));
    data += count;
    length -= static_cast<std::size_t>(count);
  }
  return {};
}

// Copies what it can of `length` bytes at `offset` of `from` to the
// current position of `to` without passing them through this process
// (a shared extent where the file system can), and answers how many it
// copied. Zero where the kernel or the file system does not offer this;
// the caller copies the rest itself.
Result<std::uint64_t> copy_in_kernel(int from, int to, std::uint64_t offset, std::uint64_t length) {
  std::uint64_t copied = 0;
#ifdef __linux__
  auto source_offset = static_cast<off_t>(offset);
  while (copied < length) {
    const ssize_t count = ::copy_file_range(from, &source_offset, to, nullptr, length - copied, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
    if (count < 0) return failure(system_error_text(errno));
    if (count == 0) return failure("unexpected end of file");
    copied += static_cast<std::uint64_t>(count);
  }
#else
  (void)from;
  (void)to;
  (void)offset;
  (void)length;
#endif
  return copied;
}

// Asks the kernel to start writing a large copy to disk now, while the
// caller goes on, so that the sync of the commit has little left to wait
// for. Only a hint: a failure changes nothing.
void start_writeback(int descriptor, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)descriptor;
  (void)offset;
  (void)length;
#endif
}

}  // namespace

Result<std::unique_ptr<ReplacementFile>> ReplacementFile::create(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  int descriptor = -1;
#ifdef O_TMPFILE
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is the only way to ask for an unnamed file
  descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor >= 0) return std::unique_ptr<ReplacementFile>(new ReplacementFile(target, descriptor, {}));
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return failure(folder.string() + ": " + system_error_text(errno));
  }
#endif
  const std::filesystem::path named = temporary_name(target);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is the only way to ask for O_EXCL with a mode
  descriptor = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor < 0) return failure(folder.string() + ": " + system_error_text(errno));
  return std::unique_ptr<ReplacementFile>(new ReplacementFile(target, descriptor, named));
}

ReplacementFile::~ReplacementFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!committed_ && !named_.empty()) ::unlink(named_.c_str());
}

Status ReplacementFile::append(std::span<const std::uint8_t> bytes) {
  return write_all(descriptor_, bytes.data(), bytes.size());
}

Status ReplacementFile::append_from(const RandomAccessFile& source, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t start = static_cast<std::uint64_t>(::lseek(descriptor_, 0, SEEK_CUR));
  std::uint64_t copied = TRY(copy_in_kernel(source.descriptor(), descriptor_, offset, length));
  offset += copied;
  length -= copied;
  if (length > 0) {
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(length, copy_buffer_size));
    while (length > 0) {
      const std::size_t piece = std::min<std::uint64_t>(length, buffer.size());
      const ssize_t count = ::pread(source.descriptor(), buffer.data(), piece, static_cast<off_t>(offset));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return failure(system_error_text(errno));
      if (count == 0) return failure("unexpected end of file");
      TRY(write_all(descriptor_, buffer.data(), static_cast<std::size_t>(count)));
      offset += static_cast<std::uint64_t>(count);
      length -= static_cast<std::uint64_t>(count);
      copied += static_cast<std::uint64_t>(count);
    }
  }
  start_writeback(descriptor_, start, copied);
  return {};
}

Status ReplacementFile::commit(std::uint32_t mode) {
  if (::fchmod(descriptor_, static_cast<mode_t>(mode)) != 0 || ::fsync(descriptor_) != 0) {
    return failure(system_error_text(errno));
  }
  std::filesystem::path named = named_;
  if (named.empty()) {
    // An unnamed file gets a name only now, for the moment until the rename.
    named = temporary_name(target_);
    const std::string handle = "/proc/self/fd/" + std::to_string(descriptor_);
    if (::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return failure(system_error_text(errno));
    }
  }
  if (::rename(named.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(named.c_str());
    return failure(target_.string() + ": " + system_error_text(error));
  }
  committed_ = true;
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  const int folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_descriptor >= 0) {
    ::fsync(folder_descriptor);
    ::close(folder_descriptor);
  }
  return {};
}

}  // namespace tollimerra
