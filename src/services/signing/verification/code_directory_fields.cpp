/*
 * Decodes a code directory's big-endian header into CodeDirectoryFields and finds and computes the
 * hashes its slots are compared with. read_code_directory has to run first: it rejects sizes and
 * offsets that would lead outside the blob, and code_slot_hash and special_slot_hash depend on
 * that without checking again. The fields hold offsets rather than hashes, so each lookup needs
 * the same directory bytes that were read.
 */
#include "services/signing/verification/code_directory_fields.hpp"

#include <algorithm>

#include "services/stapling/code_signature.hpp"

namespace tollimerra::signing::verification {
namespace {

using stapling::big_endian_32;
using stapling::big_endian_64;
using stapling::ByteView;

// Versions from which the header carries the scatter offset, the team
// offset and the 64-bit code limit.
constexpr std::uint32_t version_with_scatter = 0x20100;
constexpr std::uint32_t version_with_team = 0x20200;
constexpr std::uint32_t version_with_code_limit_64 = 0x20300;
constexpr std::uint32_t earliest_version = 0x20001;
// Covers every field read without a length check of its own, the last being the page shift at byte
// 39. Fields from byte 44 on depend on the version and are read through optionals.
constexpr std::size_t smallest_header = 44;
// A page larger than 2^31 bytes is not a page but a damaged field.
constexpr std::uint8_t largest_page_shift = 31;

// The stored size for each accepted hash type. Nothing means the type is refused, which includes
// Sha512 and any byte that matches no enumerator.
std::optional<std::size_t> expected_hash_size(stapling::HashType type) {
  switch (type) {
    case stapling::HashType::Sha1:
    case stapling::HashType::Sha256Truncated:
      return 20;
    case stapling::HashType::Sha256:
      return 32;
    case stapling::HashType::Sha384:
      return 48;
    case stapling::HashType::Sha512:
      return std::nullopt;
  }
  return std::nullopt;
}

// The zero-terminated string at `offset`, when it ends inside the blob.
std::optional<std::string> string_at(ByteView directory, std::uint32_t offset) {
  // An offset equal to the size is refused too, as no room is left for even the terminator.
  if (offset >= directory.size()) return std::nullopt;
  const auto rest = directory.subspan(offset);
  const auto end = std::ranges::find(rest, std::uint8_t{0});
  if (end == rest.end()) return std::nullopt;
  return std::string(rest.begin(), end);
}

std::unexpected<Error> damaged(std::string what) {
  return failure(ErrorKind::Malformed, "damaged code directory: " + std::move(what));
}

}  // namespace

Result<CodeDirectoryFields> read_code_directory(ByteView directory) {
  if (directory.size() < smallest_header || big_endian_32(directory, 0) != stapling::code_directory_magic) {
    return damaged("too short or wrong magic");
  }
  // The header's fixed part was checked to be there.
  const auto word = [directory](std::size_t offset) { return big_endian_32(directory, offset).value_or(0); };
  CodeDirectoryFields fields;
  fields.version = word(8);
  if (fields.version < earliest_version) return damaged("unknown version");
  fields.flags = word(12);
  fields.hash_offset = word(16);
  const std::uint32_t identifier_offset = word(20);
  fields.special_slot_count = word(24);
  fields.code_slot_count = word(28);
  fields.code_limit = word(32);
  fields.hash_size = directory[36];
  fields.hash_type = static_cast<stapling::HashType>(directory[37]);
  fields.platform = directory[38];
  const std::uint8_t page_shift = directory[39];
  if (page_shift > largest_page_shift) return damaged("page size out of range");
  // The header stores the page size as a power of two: a shift of 12 gives 4096. A shift of 0 is
  // kept as 0, the mark for code hashed as one page, rather than becoming a page of one byte.
  fields.page_size = page_shift == 0 ? 0 : std::uint64_t{1} << page_shift;

  const auto expected_size = expected_hash_size(fields.hash_type);
  if (!expected_size) return damaged("unknown hash type");
  // Slot positions and digest lengths are both computed from hash_size, so it must agree with the
  // hash type before either is used.
  if (fields.hash_size != *expected_size) return damaged("hash size does not match its hash type");

  if (fields.version >= version_with_scatter) {
    fields.has_scatter = big_endian_32(directory, 44).value_or(0) != 0;
  }
  if (fields.version >= version_with_team) {
    const auto team_offset = big_endian_32(directory, 48);
    if (!team_offset) return damaged("header shorter than its version");
    if (*team_offset != 0) {
      auto team = string_at(directory, *team_offset);
      if (!team) return damaged("team ID outside the directory");
      fields.team_id = std::move(*team);
    }
  }
  if (fields.version >= version_with_code_limit_64) {
    const auto code_limit_64 = big_endian_64(directory, 56);
    if (!code_limit_64) return damaged("header shorter than its version");
    // A nonzero 64-bit limit replaces the 32-bit one read earlier; zero leaves the earlier value
    // standing.
    if (*code_limit_64 != 0) fields.code_limit = *code_limit_64;
  }
  auto identifier = string_at(directory, identifier_offset);
  if (!identifier) return damaged("identifier outside the directory");
  fields.identifier = std::move(*identifier);

  // Every slot, special and code, must lie inside the blob.
  const std::uint64_t special_bytes = std::uint64_t{fields.special_slot_count} * fields.hash_size;
  const std::uint64_t code_bytes = std::uint64_t{fields.code_slot_count} * fields.hash_size;
  // Special slots lie before hash_offset and code slots after it. Seven special slots of 32 bytes
  // need a hash_offset of at least 224. The order of the tests matters: hash_offset must be known
  // to be within the size before it is subtracted from it. The products are 64 bits wide so that a
  // large slot count cannot wrap.
  if (special_bytes > fields.hash_offset || fields.hash_offset > directory.size() ||
      code_bytes > directory.size() - fields.hash_offset) {
    return damaged("hash slots outside the directory");
  }
  return fields;
}

// `index` must be below code_slot_count.
ByteView code_slot_hash(ByteView directory, const CodeDirectoryFields& fields, std::uint32_t index) {
  return directory.subspan(fields.hash_offset + std::size_t{index} * fields.hash_size, fields.hash_size);
}

// Special slots run backwards from hash_offset: with an offset of 300 and 32-byte hashes, slot 2
// starts at 300 - 64 = 236. `slot` must be from 1 to special_slot_count; slot 0 would give the
// first code hash.
ByteView special_slot_hash(ByteView directory, const CodeDirectoryFields& fields, std::uint32_t slot) {
  return directory.subspan(fields.hash_offset - std::size_t{slot} * fields.hash_size, fields.hash_size);
}

stapling::Bytes slot_digest(const CodeDirectoryFields& fields, ByteView data) {
  auto full = stapling::digest(fields.hash_type, data);
  // Shortens a digest that is longer than the stored hash, so that the two can be compared byte
  // for byte.
  full.resize(fields.hash_size);
  return full;
}

}  // namespace tollimerra::signing::verification
