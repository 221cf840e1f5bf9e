#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/random_access_file.hpp"

namespace tollimerra::stapling {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Where the readers take their bytes from: a file read piece by piece (an
// executable or a disk image may be large) or bytes in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  // Exactly `length` bytes from `offset`; a range past the end is an error.
  [[nodiscard]] virtual Result<Bytes> read(std::uint64_t offset, std::uint64_t length) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] Result<Bytes> read(std::uint64_t offset, std::uint64_t length) const override;

 private:
  Bytes bytes_;
};

// A file read through the platform's random-access reader.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const RandomAccessFile& file) : file_(file) {}
  [[nodiscard]] std::uint64_t size() const override { return file_.size(); }
  [[nodiscard]] Result<Bytes> read(std::uint64_t offset, std::uint64_t length) const override {
    return file_.read(offset, length);
  }

 private:
  const RandomAccessFile& file_;
};

// Fixed-width integers at an offset of a byte view; nothing when the view is
// too short.
[[nodiscard]] std::optional<std::uint32_t> big_endian_32(ByteView bytes, std::size_t offset);
[[nodiscard]] std::optional<std::uint64_t> big_endian_64(ByteView bytes, std::size_t offset);
[[nodiscard]] std::optional<std::uint16_t> little_endian_16(ByteView bytes, std::size_t offset);
[[nodiscard]] std::optional<std::uint32_t> little_endian_32(ByteView bytes, std::size_t offset);
[[nodiscard]] std::optional<std::uint64_t> little_endian_64(ByteView bytes, std::size_t offset);
void append_big_endian_32(Bytes& bytes, std::uint32_t value);
void append_little_endian_16(Bytes& bytes, std::uint16_t value);
void append_little_endian_32(Bytes& bytes, std::uint32_t value);
void append_big_endian_64(Bytes& bytes, std::uint64_t value);
void store_big_endian_32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
void store_big_endian_64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value);
// The caller makes sure the view holds the stored bytes.
void store_little_endian_32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
void store_little_endian_64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value);

[[nodiscard]] inline ByteView view_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tollimerra::stapling
