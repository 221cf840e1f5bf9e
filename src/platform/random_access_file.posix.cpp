/*
 * Opens a regular file once, records its size and mode, and then serves reads at any offset from
 * that one descriptor. Both read methods check the range against the recorded size, and `read`
 * leaves the actual reading to `read_into`.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/random_access_file.hpp"
#include "platform/regular_file.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {

Result<std::unique_ptr<RandomAccessFile>> RandomAccessFile::open(const std::filesystem::path& path) {
  // Never waits in the open (a FIFO) and refuses anything but a regular file.
  auto opened = open_regular_file(path, FinalLink::Follow);
  if (!opened) return failure(path.string() + ": ", opened.error());
  struct stat status {};
  if (::fstat(opened->get(), &status) != 0) return failure(path.string() + ": " + system_error_text(errno));
  // The constructor is private, so `std::make_unique` could not call it.
  return std::unique_ptr<RandomAccessFile>(new RandomAccessFile(std::move(*opened),
                                                                static_cast<std::uint64_t>(status.st_size),
                                                                static_cast<std::uint32_t>(status.st_mode & 07777)));
}

RandomAccessFile::~RandomAccessFile() = default;

Result<std::vector<std::uint8_t>> RandomAccessFile::read(std::uint64_t offset, std::uint64_t length) const {
  // Checking `offset` first keeps the subtraction from wrapping, and no sum can overflow. With
  // size 100 and offset 90, a length of 10 passes and 11 fails, before any memory is allocated.
  if (offset > size_ || length > size_ - offset) return failure("unexpected end of file");
  std::vector<std::uint8_t> bytes(length);
  TRY(read_into(offset, bytes));
  return bytes;
}

Status RandomAccessFile::read_into(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  if (offset > size_ || bytes.size() > size_ - offset) return failure("unexpected end of file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count =
        ::pread(descriptor_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failure(system_error_text(errno));
    // The range fitted the size at opening, so an early end means the file has shrunk since.
    if (count == 0) return failure("unexpected end of file");
    done += static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace tollimerra
