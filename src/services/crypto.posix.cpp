#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/regular_file.hpp"
#include "services/crypto.hpp"

namespace tollimerra::services::crypto {
namespace {

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(descriptor_); }
  [[nodiscard]] int get() const { return descriptor_; }

 private:
  int descriptor_;
};

}  // namespace

Result<std::string> compute_sha256(const std::filesystem::path& path) {
  // Only a regular file has an end: /dev/zero would be hashed forever and a
  // FIFO would wait for a writer.
  auto descriptor = open_regular_file(path, FinalLink::Follow);
  if (!descriptor) return failure("Failed to open file for hashing: " + descriptor.error());
  const FileDescriptor file(*descriptor);

#ifdef POSIX_FADV_SEQUENTIAL
  // Only a hint for a larger read-ahead; hashing is correct without it.
  static_cast<void>(::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL));
#endif

  // On the heap: a task-pool thread's stack is no place for 64 KiB.
  std::vector<std::uint8_t> buffer(file_hash_buffer_size);
  Sha256Hasher hasher;
  // Short reads are normal (pipes, network file systems); only a read of
  // zero bytes ends the file.
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return failure("Failed to read file for hashing: " + system_error_text(errno));
    }
    if (count == 0) break;
    hasher.update(ByteView(buffer.data(), static_cast<std::size_t>(count)));
  }
  return hex_encode(hasher.finish());
}

}  // namespace tollimerra::services::crypto
