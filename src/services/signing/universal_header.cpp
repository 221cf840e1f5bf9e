/*
 * Reads, lays out and writes the big-endian header that lists the images of a universal Mach-O
 * file. To rewrite a file, read_universal_header gives the entries, place_images gives them new
 * sizes and offsets, and universal_header_bytes turns the result into bytes. The `wide` flag found
 * on reading decides the entry format in all three, so a file keeps its 32-bit or 64-bit header.
 */
#include "services/signing/universal_header.hpp"

#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing {
namespace {

using stapling::append_big_endian_32;
using stapling::append_big_endian_64;
using stapling::big_endian_32;
using stapling::big_endian_64;

constexpr std::uint32_t universal_magic = 0xcafebabe;
constexpr std::uint32_t universal_magic_64 = 0xcafebabf;
// The magic number and the number of entries, 32 bits each.
constexpr std::size_t header_size = 8;
constexpr std::size_t entry_size_32 = 20;
// Offset and size take 8 bytes each here, and a reserved word ends the entry: 4 + 4 + 8 + 8 + 4 +
// 4.
constexpr std::size_t entry_size_64 = 32;
// More architectures than any real file carries: a larger count is a Java
// class file, which shares the magic number.
constexpr std::uint32_t most_architectures = 30;
// Alignments beyond this are not from any tool.
constexpr std::uint32_t largest_alignment = 20;
constexpr std::uint64_t largest_32_bit_value = 0xffffffffU;

std::size_t entry_size(bool wide) { return wide ? entry_size_64 : entry_size_32; }

// The callers read only within bytes whose length they checked.
std::uint32_t word(const Bytes& bytes, std::size_t at) { return big_endian_32(bytes, at).value_or(0); }
std::uint64_t wide_word(const Bytes& bytes, std::size_t at) { return big_endian_64(bytes, at).value_or(0); }

}  // namespace

// An empty optional means that the file has no universal header, which is not an error; the caller
// may still find a single image in it.
Result<std::optional<UniversalHeader>> read_universal_header(const RandomAccessFile& file) {
  if (file.size() < header_size) return std::optional<UniversalHeader>();
  const Bytes head = TRY(file.read(0, header_size));
  const std::uint32_t magic = word(head, 0);
  if (magic != universal_magic && magic != universal_magic_64) return std::optional<UniversalHeader>();
  const std::uint32_t count = word(head, 4);
  // A Java 8 class file has its version, 52, where the count stands, and so lands here.
  if (count == 0 || count > most_architectures) return failure(ErrorKind::Unsupported, "not a Mach-O file");
  UniversalHeader header;
  header.wide = magic == universal_magic_64;
  const std::size_t size = entry_size(header.wide);
  // The count is at most 30 by now, so the entries take no more than 960 bytes and the product
  // cannot overflow.
  if (file.size() < header_size + count * size) return failure(ErrorKind::Malformed, "damaged universal header");
  const Bytes entries = TRY(file.read(header_size, count * size));
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t at = index * size;
    UniversalEntry entry{.cpu_type = word(entries, at), .cpu_subtype = word(entries, at + 4)};
    if (header.wide) {
      entry.offset = wide_word(entries, at + 8);
      entry.size = wide_word(entries, at + 16);
      entry.alignment = word(entries, at + 24);
    } else {
      entry.offset = word(entries, at + 8);
      entry.size = word(entries, at + 12);
      entry.alignment = word(entries, at + 16);
    }
    // Subtracting avoids the sum of offset and size, which could wrap with 64-bit values; the
    // first test keeps the difference from going below zero. The bound on the alignment also keeps
    // the shift in place_images within range.
    if (entry.offset > file.size() || entry.size > file.size() - entry.offset || entry.alignment > largest_alignment) {
      return failure(ErrorKind::Malformed, "damaged universal header: an architecture lies outside the file");
    }
    header.entries.push_back(entry);
  }
  return std::optional<UniversalHeader>(std::move(header));
}

// `sizes` needs one value per entry, in the same order; `at` throws when it is too short. Two
// 32-bit entries end the header at 48. With alignment 14 (16384 bytes) the first image goes to
// 16384, and if it is 50000 bytes long it ends at 66384, which puts the second at 81920.
Status place_images(UniversalHeader& header, const std::vector<std::uint64_t>& sizes) {
  std::uint64_t end = header_size + header.entries.size() * entry_size(header.wide);
  for (std::size_t index = 0; index < header.entries.size(); ++index) {
    UniversalEntry& entry = header.entries[index];
    const std::uint64_t alignment = std::uint64_t{1} << entry.alignment;
    entry.offset = (end + alignment - 1) / alignment * alignment;
    entry.size = sizes.at(index);
    end = entry.offset + entry.size;
    // universal_header_bytes narrows both values to 32 bits and relies on this check. After a
    // failure the header is left partly updated.
    if (!header.wide && (entry.offset > largest_32_bit_value || entry.size > largest_32_bit_value)) {
      return failure(ErrorKind::Unsupported, "the signed universal file outgrows its 32-bit header");
    }
  }
  return {};
}

// Gives the header alone; the gap up to the first image's offset is not included.
Bytes universal_header_bytes(const UniversalHeader& header) {
  Bytes bytes;
  append_big_endian_32(bytes, header.wide ? universal_magic_64 : universal_magic);
  append_big_endian_32(bytes, static_cast<std::uint32_t>(header.entries.size()));
  for (const UniversalEntry& entry : header.entries) {
    append_big_endian_32(bytes, entry.cpu_type);
    append_big_endian_32(bytes, entry.cpu_subtype);
    if (header.wide) {
      append_big_endian_64(bytes, entry.offset);
      append_big_endian_64(bytes, entry.size);
      append_big_endian_32(bytes, entry.alignment);
      append_big_endian_32(bytes, 0);  // reserved
    } else {
      append_big_endian_32(bytes, static_cast<std::uint32_t>(entry.offset));
      append_big_endian_32(bytes, static_cast<std::uint32_t>(entry.size));
      append_big_endian_32(bytes, entry.alignment);
    }
  }
  return bytes;
}

}  // namespace tollimerra::signing
