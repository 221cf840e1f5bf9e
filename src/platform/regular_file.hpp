#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/owned_descriptor.hpp"

namespace tollimerra {

enum class FinalLink { Follow, Refuse };

// The text of the failure for anything that is not a regular file.
inline constexpr const char* not_a_regular_file_text = "not a regular file";

// Opens `path` read-only when it is a regular file and answers its
// descriptor. The open never waits (a FIFO would
// wait for a writer, a device may never answer) and the kind is checked on
// the opened descriptor, so nothing swapped in after a check gets read; a
// FIFO, a device, a socket or a folder fails with `not_a_regular_file_text`,
// other failures with the system's text.
[[nodiscard]] Result<OwnedDescriptor> open_regular_file(const std::filesystem::path& path, FinalLink final_link);

// The whole of a small regular file (a key, a property list), opened as
// above. A file of more than `limit` bytes, by its size or by what a read
// finds, fails with `too_large_text` before it is held in memory; a read
// failure fails with the system's text.
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& path, FinalLink final_link,
                                                    std::uint64_t limit, std::string_view too_large_text);

// The size an open file has now; the system's text when it cannot be read.
[[nodiscard]] Result<std::uint64_t> size_on_disk(const OwnedDescriptor& file);

// A regular file read from start to end in pieces (a file to hash may be
// larger than the memory), opened as `open_regular_file` does with links
// followed.
class SequentialFile {
 public:
  [[nodiscard]] static Result<SequentialFile> open(const std::filesystem::path& path);

  // The size when the file was opened, or 0 when it could not be read.
  [[nodiscard]] std::uint64_t size_when_opened() const { return size_when_opened_; }
  // Fills the front of `buffer` with the next bytes and answers how many;
  // 0 only at the end of the file. Short reads are normal.
  [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> buffer);

 private:
  SequentialFile(OwnedDescriptor descriptor, std::uint64_t size)
      : descriptor_(std::move(descriptor)), size_when_opened_(size) {}

  OwnedDescriptor descriptor_;
  std::uint64_t size_when_opened_;
};

}  // namespace tollimerra
