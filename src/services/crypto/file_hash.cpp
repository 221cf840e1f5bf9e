#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "platform/regular_file.hpp"
#include "services/crypto/crypto.hpp"
#include "services/upload/part_digests.hpp"

namespace tollimerra::crypto {

Result<std::string> compute_sha256(const std::filesystem::path& path) {
  auto digests = hash_file(path, [](std::uint64_t) { return std::nullopt; });
  if (!digests) return failure(std::move(digests.error()));
  return std::move(digests->sha256);
}

Result<FileDigests> hash_file(const std::filesystem::path& path, const PartSizeChoice& part_size_for,
                              const HashProgress& progress) {
  // Only a regular file has an end: /dev/zero would be hashed forever and a
  // FIFO would wait for a writer.
  auto opened = SequentialFile::open(path);
  if (!opened) return failure("Failed to open file for hashing: ", opened.error());
  SequentialFile& file = *opened;

  // The size on disk only chooses the part size and scales the progress; the
  // digests cover whatever the reads return.
  const std::uint64_t size_on_disk = file.size_when_opened();
  FileDigests digests;
  const std::optional<std::uint64_t> part_size = part_size_for ? part_size_for(size_on_disk) : std::nullopt;
  digests.part_size = part_size.value_or(0);

  // The parts are hashed on a thread of their own from the same buffers,
  // so that asking for them costs hardly any time.
  std::optional<PartDigests> parts;
  if (digests.part_size > 0) parts.emplace(digests.part_size);
  // On the heap: a task-pool thread's stack is no place for 64 KiB.
  std::vector<std::uint8_t> buffer(parts ? 0 : file_hash_buffer_size);
  Sha256Hasher whole;
  // Short reads are normal (pipes, network file systems); only a read of
  // zero bytes ends the file.
  for (;;) {
    const std::span<std::uint8_t> target = parts ? parts->next_buffer() : std::span<std::uint8_t>(buffer);
    auto count = file.read_some(target);
    if (!count) return failure("Failed to read file for hashing: ", count.error());
    if (*count == 0) break;
    const ByteView chunk(target.data(), *count);
    whole.update(chunk);
    if (parts) parts->hand_over(chunk.size());
    digests.size += chunk.size();
    if (progress) progress(digests.size, std::max(size_on_disk, digests.size));
  }
  if (parts) digests.part_sha256 = parts->finish();
  digests.sha256 = hex_encode(whole.finish());
  return digests;
}

}  // namespace tollimerra::crypto
