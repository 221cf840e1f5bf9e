/*
 * Serves byte ranges from memory and converts fixed-width integers to and from bytes in both byte
 * orders. The reading functions check the bounds and return nothing when the view is too short,
 * the appending ones grow their buffer, and the storing ones overwrite bytes in place without a
 * bounds check. The 64-bit readers are built from two 32-bit reads, so they share the same check.
 */
#include "services/stapling/byte_source.hpp"

namespace tollimerra::stapling {

Result<Bytes> MemorySource::read(std::uint64_t offset, std::uint64_t length) const {
  // The offset is tested first so that the subtraction cannot wrap. An offset equal to the size is
  // allowed with length 0 and gives an empty result.
  if (offset > bytes_.size() || length > bytes_.size() - offset) return failure("unexpected end of file");
  const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(length));
}

std::optional<std::uint32_t> big_endian_32(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  std::uint32_t value = 0;
  // Each step moves the earlier bytes up by eight bits: 00 00 01 02 gives 1, then 1 * 256 + 2 =
  // 258.
  for (std::size_t index = 0; index < 4; ++index) value = (value << 8U) | bytes[offset + index];
  return value;
}

std::optional<std::uint64_t> big_endian_64(ByteView bytes, std::size_t offset) {
  auto high = big_endian_32(bytes, offset);
  auto low = big_endian_32(bytes, offset + 4);
  // With five bytes left the high half is read but the low half is not, and the whole read gives
  // nothing.
  if (!high || !low) return std::nullopt;
  return (static_cast<std::uint64_t>(*high) << 32U) | *low;
}

std::optional<std::uint16_t> little_endian_16(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[offset] | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8U));
}

std::optional<std::uint32_t> little_endian_32(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  std::uint32_t value = 0;
  // Runs from the last byte to the first, since the last is the most significant: 02 01 00 00
  // gives 258.
  for (std::size_t index = 4; index > 0; --index) value = (value << 8U) | bytes[offset + index - 1];
  return value;
}

std::optional<std::uint64_t> little_endian_64(ByteView bytes, std::size_t offset) {
  auto low = little_endian_32(bytes, offset);
  auto high = little_endian_32(bytes, offset + 4);
  if (!low || !high) return std::nullopt;
  return (static_cast<std::uint64_t>(*high) << 32U) | *low;
}

void append_big_endian_32(Bytes& bytes, std::uint32_t value) {
  // The shift must be signed: the loop ends when it reaches -8, which an unsigned counter would
  // never do.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_little_endian_16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8U));
}

void append_little_endian_32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift <= 24; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_big_endian_64(Bytes& bytes, std::uint64_t value) {
  append_big_endian_32(bytes, static_cast<std::uint32_t>(value >> 32U));
  append_big_endian_32(bytes, static_cast<std::uint32_t>(value));
}

// The span must hold four bytes from the offset, as indexing does not check this. The shifts run
// 24, 16, 8, 0, so the most significant byte lands first.
void store_big_endian_32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t index = 0; index < 4; ++index) {
    bytes[offset + index] = static_cast<std::uint8_t>(value >> (24 - 8 * index));
  }
}

void store_little_endian_32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t index = 0; index < 4; ++index)
    bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
}

void store_little_endian_64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  for (std::size_t index = 0; index < 8; ++index)
    bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
}

// Needs eight bytes from the offset; the shifts run from 56 down to 0.
void store_big_endian_64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  for (std::size_t index = 0; index < 8; ++index) {
    bytes[offset + index] = static_cast<std::uint8_t>(value >> (56 - 8 * index));
  }
}

}  // namespace tollimerra::stapling
