/*
 * Derives a package's record name from its xar header and table of contents, and reads or builds
 * the staple that follows the package's own bytes. The name is given only after the digest of the
 * compressed table matches the one stored in the heap. A staple is found backwards from the end of
 * the file: the trailer marker gives the ticket's length, which leads to the ticket and to the
 * terminator marker before it. New staples are written in the current layout only, while both
 * layouts are read.
 */
#include "services/stapling/xar.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "services/stapling/record_name.hpp"
#include "services/stapling/unsupported.hpp"

namespace tollimerra::stapling {
namespace {

constexpr std::uint32_t xar_magic = 0x78617221;  // "xar!"
constexpr std::uint64_t xar_header_minimum = 28;
// A table of contents larger than this is not a package's.
constexpr std::uint64_t largest_table_of_contents = 64ULL * 1024 * 1024;
constexpr std::uint16_t staple_terminator_type = 1;
constexpr std::uint16_t staple_ticket_type = 2;
constexpr std::uint16_t staple_version = 1;
constexpr std::string_view staple_marker_magic = "t8lr";

const std::string damaged = "damaged package";

// The text between <tag> and </tag> after `from`, when both are there.
std::optional<std::string_view> element_text(std::string_view xml, std::string_view tag, std::size_t from) {
  // Matches a bare tag only; an element with attributes is not found.
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const auto start = xml.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = xml.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  // For "<size>20</size>" start is 0, end is 8 and the opening tag takes 6, which leaves the 2
  // characters "20".
  return xml.substr(start + open.size(), end - start - open.size());
}

std::optional<std::uint64_t> number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be digits: "20 " stops early and is refused, as are an empty text and a
  // value beyond 64 bits.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::optional<HashType> hash_type_of_style(std::string_view style) {
  if (style == "sha1") return HashType::Sha1;
  if (style == "sha256") return HashType::Sha256;
  if (style == "sha512") return HashType::Sha512;
  return std::nullopt;
}

Result<std::string> inflate_table_of_contents(const Bytes& compressed, std::uint64_t expected_size) {
  // Checked before the allocation, since the size comes from the file's header.
  if (expected_size > largest_table_of_contents) return failure(damaged);
  std::string text(expected_size, '\0');
  uLongf length = expected_size;
  // zlib takes the buffer's size in length and leaves the size written there. A table that expands
  // to more than the header says fails in zlib, one that expands to less fails the comparison.
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &length, compressed.data(), compressed.size()) != Z_OK ||
      length != expected_size) {
    return failure(damaged);
  }
  return text;
}

struct StapleMarker {
  StapleLayout layout = StapleLayout::Current;
  std::uint32_t type = 0;
  std::uint32_t length = 0;
};

// The two layouts cannot be taken for one another: where the current one has
// its type, never 0, the earlier one has the upper half of its 32-bit
// version 1, always 0.
std::optional<StapleMarker> staple_marker(ByteView bytes) {
  if (bytes.size() != package_staple_marker_size ||
      !std::ranges::equal(bytes.first(4), view_of(std::string(staple_marker_magic)))) {
    return std::nullopt;
  }
  // Bytes 4 to 7 of a current ticket marker are 01 00 02 00, of an earlier one 01 00 00 00. Both
  // start with a 16-bit 1, so the type must be looked at too.
  if (little_endian_16(bytes, 4) == staple_version && little_endian_16(bytes, 6) != 0) {
    return StapleMarker{StapleLayout::Current, *little_endian_16(bytes, 6), *little_endian_32(bytes, 8)};
  }
  if (little_endian_32(bytes, 4) == staple_version) {
    return StapleMarker{StapleLayout::Earlier, *little_endian_32(bytes, 8), *little_endian_32(bytes, 12)};
  }
  return std::nullopt;
}

// "t8lr", version, type, length, reserved: little-endian, 16 bytes.
void append_marker(Bytes& bytes, std::uint16_t type, std::uint32_t length) {
  bytes.insert(bytes.end(), staple_marker_magic.begin(), staple_marker_magic.end());
  append_little_endian_16(bytes, staple_version);
  append_little_endian_16(bytes, type);
  append_little_endian_32(bytes, length);
  // The reserved field brings the marker to its 16 bytes: 4 + 2 + 2 + 4 + 4.
  append_little_endian_32(bytes, 0);
}

}  // namespace

Result<std::string> package_record_name(const ByteSource& file) {
  auto header = file.read(0, xar_header_minimum);
  // A file too short for the header is treated as another format, not as a damaged package.
  if (!header || big_endian_32(*header, 0) != xar_magic) return failure(unsupported_file_type());
  // The header states its own size, big-endian in bytes 4 and 5: 00 1c is 28. The table starts
  // there, so a longer header is skipped whole.
  const std::uint64_t header_size = (static_cast<std::uint64_t>((*header)[4]) << 8U) | (*header)[5];
  const std::uint64_t compressed_size = *big_endian_64(*header, 8);
  const std::uint64_t expanded_size = *big_endian_64(*header, 16);
  // Bounds the read below, and keeps the sum of the two sizes far from overflowing.
  if (header_size < xar_header_minimum || compressed_size > largest_table_of_contents) return failure(damaged);
  auto compressed = file.read(header_size, compressed_size);
  if (!compressed) return failure(damaged);
  auto table = inflate_table_of_contents(*compressed, expanded_size);
  if (!table) return failure(table.error());

  const std::string_view xml = *table;
  const auto checksum = xml.find("<checksum ");
  if (checksum == std::string_view::npos) return failure("not signed");
  const auto style_start = xml.find("style=\"", checksum);
  const auto element_end = xml.find('>', checksum);
  if (style_start == std::string_view::npos || style_start > element_end) return failure(damaged);
  const auto style_end = xml.find('"', style_start + 7);
  const auto type = hash_type_of_style(xml.substr(style_start + 7, style_end - style_start - 7));
  if (!type) return failure("unsupported package checksum");
  // Both searches start at the checksum element, so offsets and sizes that come earlier in the
  // table are passed over.
  const auto offset = number(element_text(xml, "offset", checksum));
  const auto size = number(element_text(xml, "size", checksum));
  if (!offset || !size) return failure(damaged);

  // The digest covers the table as compressed in the file, not the inflated XML.
  const Bytes computed = digest(*type, *compressed);
  const std::uint64_t heap = header_size + compressed_size;
  // The heap begins right after the table, and offsets count from there: with a 28-byte header and
  // a 1000-byte table, offset 0 is byte 1028. The heap is compared with the file size first so
  // that the subtraction cannot wrap.
  if (*size != computed.size() || heap > file.size() || *offset > file.size() - heap) return failure(damaged);
  auto stored = file.read(heap + *offset, *size);
  if (!stored || *stored != computed) return failure(damaged);
  return record_name(*type, computed);
}

Result<std::optional<PackageStaple>> read_package_staple(const ByteSource& file) {
  // Room for two markers is needed, and the subtractions below rely on it. Having no staple is a
  // success with an empty value; failures are kept for reads that go wrong.
  if (file.size() < 2 * package_staple_marker_size) return std::optional<PackageStaple>();
  auto trailer_bytes = file.read(file.size() - package_staple_marker_size, package_staple_marker_size);
  if (!trailer_bytes) return failure(trailer_bytes.error());
  auto trailer = staple_marker(*trailer_bytes);
  if (!trailer || trailer->type != staple_ticket_type) return std::optional<PackageStaple>();
  const std::uint64_t ticket_length = trailer->length;
  if (ticket_length > file.size() - 2 * package_staple_marker_size) return std::optional<PackageStaple>();
  // In a file of 1132 bytes with a 100-byte ticket, the trailer is at 1116, the ticket at 1016 and
  // the terminator at 1000, which is also where the package's content ends.
  const std::uint64_t ticket_offset = file.size() - package_staple_marker_size - ticket_length;
  auto terminator_bytes = file.read(ticket_offset - package_staple_marker_size, package_staple_marker_size);
  if (!terminator_bytes) return failure(terminator_bytes.error());
  auto terminator = staple_marker(*terminator_bytes);
  // The terminator must agree with the trailer in layout, so that a chance match at the end of a
  // package is not taken for a staple and cut off.
  if (!terminator || terminator->layout != trailer->layout || terminator->type != staple_terminator_type ||
      terminator->length != 0) {
    return std::optional<PackageStaple>();
  }
  auto ticket = file.read(ticket_offset, ticket_length);
  if (!ticket) return failure(ticket.error());
  return std::optional<PackageStaple>(
      PackageStaple{ticket_offset - package_staple_marker_size, std::move(*ticket), trailer->layout});
}

Bytes package_staple_suffix(ByteView ticket) {
  Bytes suffix;
  suffix.reserve(2 * package_staple_marker_size + ticket.size());
  // The terminator goes first and the length last, because the reader works back from the end of
  // the file.
  append_marker(suffix, staple_terminator_type, 0);
  suffix.insert(suffix.end(), ticket.begin(), ticket.end());
  append_marker(suffix, staple_ticket_type, static_cast<std::uint32_t>(ticket.size()));
  return suffix;
}

}  // namespace tollimerra::stapling
