#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"
#include "services/stapling/record_name.hpp"

namespace tollimerra::signing::verification {

// The slots of the code directory that hash other parts of the signature or
// of a bundle, numbered as the format numbers them (they sit before the
// code slots, slot n at n hashes before the first code slot).
enum class SpecialSlot : std::uint32_t {
  InfoPlist = 1,
  Requirements = 2,
  CodeResources = 3,
  Entitlements = 5,
  DerEntitlements = 7,
};

inline constexpr std::uint32_t hardened_runtime_flag = 0x10000;

// The header of one code directory, its offsets checked against its length.
struct CodeDirectoryFields {
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  std::string identifier;
  // Empty when the directory names no team.
  std::string team_id;
  std::uint32_t special_slot_count = 0;
  std::uint32_t code_slot_count = 0;
  std::uint64_t code_limit = 0;
  std::uint8_t hash_size = 0;
  stapling::HashType hash_type = stapling::HashType::Sha256;
  // Nonzero for Apple's own platform binaries.
  std::uint8_t platform = 0;
  // Bytes hashed per code slot; zero means the code is one page.
  std::uint64_t page_size = 0;
  bool has_scatter = false;
  std::uint32_t hash_offset = 0;
};

// Reads and checks the header of the code directory blob `directory`:
// fails with kind Malformed when a field points outside the blob, a string
// is not terminated, or the hash size is not that of its hash type.
[[nodiscard]] Result<CodeDirectoryFields> read_code_directory(stapling::ByteView directory);

// The hash stored in code slot `index` (counting from 0) or in special slot
// `slot` (counting from 1). The reader checked that every slot lies inside
// the blob.
[[nodiscard]] stapling::ByteView code_slot_hash(stapling::ByteView directory, const CodeDirectoryFields& fields,
                                                std::uint32_t index);
[[nodiscard]] stapling::ByteView special_slot_hash(stapling::ByteView directory, const CodeDirectoryFields& fields,
                                                   std::uint32_t slot);

// The digest of `data` with the hash type of a code directory, cut to the
// size the directory stores.
[[nodiscard]] stapling::Bytes slot_digest(const CodeDirectoryFields& fields, stapling::ByteView data);

}  // namespace tollimerra::signing::verification
