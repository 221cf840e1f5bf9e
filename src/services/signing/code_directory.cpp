/*
 * Lays out a code directory as one blob with big-endian numbers: a fixed header, the identifier
 * and team id each ended by a zero byte, the special slot hashes and then the code slot hashes.
 * The offsets are computed from the string lengths before anything is written, so the order of the
 * appends has to match them. The size calculation needs only lengths and counts, which lets a
 * caller plan space before hashing.
 */
#include "services/signing/code_directory.hpp"

#include "services/stapling/byte_source.hpp"
#include "services/stapling/code_signature.hpp"

namespace tollimerra::signing {
namespace {

using stapling::append_big_endian_32;
using stapling::append_big_endian_64;

// A 32-bit code limit field cannot say more; the 64-bit one takes over.
constexpr std::uint64_t largest_32_bit_limit = 0xffffffffU;

}  // namespace

std::size_t code_directory_size(std::size_t identifier_size, std::size_t team_id_size, std::uint32_t special_slot_count,
                                std::size_t code_slot_count) {
  return code_directory_header_size + identifier_size + 1 + team_id_size + 1 +
         (special_slot_count + code_slot_count) * sha256_size;
}

Bytes build_code_directory(const CodeDirectoryFields& fields) {
  // The map is ordered, so its last key is the highest slot and gives the count. With only slots 2
  // and 7 present the count is 7, and five slots are filled with zeros.
  const std::uint32_t special_slot_count = fields.special_hashes.empty() ? 0 : fields.special_hashes.rbegin()->first;
  const auto identifier_offset = static_cast<std::uint32_t>(code_directory_header_size);
  const auto team_offset = static_cast<std::uint32_t>(identifier_offset + fields.identifier.size() + 1);
  // Points at the first code slot, past the special ones. With a 16-byte identifier, a 10-byte
  // team id and 7 special slots, the team id starts at 96 + 17 = 113 and the code hashes at 113 +
  // 11 + 224 = 348.
  const auto hash_offset =
      static_cast<std::uint32_t>(team_offset + fields.team_id.size() + 1 + special_slot_count * sha256_size);
  const std::size_t total = code_directory_size(fields.identifier.size(), fields.team_id.size(), special_slot_count,
                                                fields.code_hashes.size());
  // A limit of 0xffffffff still fits the 32-bit field. From 0x100000000 on, that field is written
  // as 0 and the 64-bit field carries the value; otherwise it is the other way round.
  const bool wide_limit = fields.code_limit > largest_32_bit_limit;

  Bytes blob;
  blob.reserve(total);
  // From here to the strings the appends must add up to code_directory_header_size: fifteen 32-bit
  // fields, four single bytes and four 64-bit fields make 60 + 4 + 32 = 96. A field added or
  // dropped would shift everything the offsets point to.
  append_big_endian_32(blob, stapling::code_directory_magic);
  append_big_endian_32(blob, static_cast<std::uint32_t>(total));
  append_big_endian_32(blob, code_directory_version);
  append_big_endian_32(blob, fields.flags);
  append_big_endian_32(blob, hash_offset);
  append_big_endian_32(blob, identifier_offset);
  append_big_endian_32(blob, special_slot_count);
  append_big_endian_32(blob, static_cast<std::uint32_t>(fields.code_hashes.size()));
  append_big_endian_32(blob, wide_limit ? 0 : static_cast<std::uint32_t>(fields.code_limit));
  blob.push_back(static_cast<std::uint8_t>(sha256_size));
  blob.push_back(sha256_hash_type);
  blob.push_back(0);  // platform: not part of the operating system
  blob.push_back(code_page_size_shift);
  append_big_endian_32(blob, 0);  // spare
  append_big_endian_32(blob, 0);  // scatter vector: none
  append_big_endian_32(blob, team_offset);
  append_big_endian_32(blob, 0);  // spare
  append_big_endian_64(blob, wide_limit ? fields.code_limit : 0);
  append_big_endian_64(blob, fields.executable_segment_base);
  append_big_endian_64(blob, fields.executable_segment_limit);
  append_big_endian_64(blob, fields.executable_segment_flags);
  append_big_endian_32(blob, fields.runtime_version);
  append_big_endian_32(blob, 0);  // pre-encryption hashes: none
  blob.insert(blob.end(), fields.identifier.begin(), fields.identifier.end());
  blob.push_back(0);
  blob.insert(blob.end(), fields.team_id.begin(), fields.team_id.end());
  blob.push_back(0);
  // Special slots from the highest number down to 1, so that slot N ends
  // up N hashes before the first code slot.
  for (std::uint32_t slot = special_slot_count; slot >= 1; --slot) {
    auto found = fields.special_hashes.find(slot);
    if (found == fields.special_hashes.end()) {
      // An absent slot still takes its 32 bytes, or the higher slots would move to the wrong
      // distance from the code hashes.
      blob.insert(blob.end(), sha256_size, 0);
    } else {
      blob.insert(blob.end(), found->second.begin(), found->second.end());
    }
  }
  for (const auto& hash : fields.code_hashes) blob.insert(blob.end(), hash.begin(), hash.end());
  return blob;
}

}  // namespace tollimerra::signing
