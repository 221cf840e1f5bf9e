#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "platform/owned_descriptor.hpp"

namespace tollimerra {

// A regular file opened for reading at any offset; symbolic links are
// followed, anything but a regular file fails at once (the open never
// waits). Errors carry the path and the system's text.
class RandomAccessFile {
 public:
  [[nodiscard]] static Result<std::unique_ptr<RandomAccessFile>> open(const std::filesystem::path& path);
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  RandomAccessFile(RandomAccessFile&&) = delete;
  RandomAccessFile& operator=(RandomAccessFile&&) = delete;
  ~RandomAccessFile();

  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The file's permission bits when it was opened.
  [[nodiscard]] std::uint32_t mode() const { return mode_; }
  // Exactly `length` bytes from `offset`; a range past the end is an error.
  [[nodiscard]] Result<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) const;
  // Fills `bytes` from `offset`, with the same rules; safe from several
  // threads at once.
  [[nodiscard]] Status read_into(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
  [[nodiscard]] int descriptor() const { return descriptor_.get(); }

 private:
  RandomAccessFile(OwnedDescriptor descriptor, std::uint64_t size, std::uint32_t mode)
      : descriptor_(std::move(descriptor)), size_(size), mode_(mode) {}
  OwnedDescriptor descriptor_;
  std::uint64_t size_;
  std::uint32_t mode_;
};

}  // namespace tollimerra
