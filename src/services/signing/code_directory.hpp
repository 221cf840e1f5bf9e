#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services/crypto/crypto.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

inline constexpr std::uint32_t code_directory_version = 0x20500;
inline constexpr std::uint32_t hardened_runtime_flag = 0x10000;
inline constexpr std::uint64_t main_binary_segment_flag = 0x1;
inline constexpr std::uint32_t code_page_size = 4096;
inline constexpr std::uint8_t code_page_size_shift = 12;
inline constexpr std::uint8_t sha256_hash_type = 2;
inline constexpr std::size_t sha256_size = 32;
// The special slots: the hash of the thing each names is kept at the
// negative index of its number.
inline constexpr std::uint32_t info_plist_special_slot = 1;
inline constexpr std::uint32_t requirements_special_slot = 2;
inline constexpr std::uint32_t code_resources_special_slot = 3;
inline constexpr std::uint32_t xml_entitlements_special_slot = 5;
inline constexpr std::uint32_t der_entitlements_special_slot = 7;

// Everything a SHA-256 code directory of the 0x20500 layout says.
struct CodeDirectoryFields {
  std::string identifier;
  std::string team_id;
  std::uint32_t flags = hardened_runtime_flag;
  // The bytes the code slots cover; the signature begins here.
  std::uint64_t code_limit = 0;
  std::vector<crypto::Sha256Digest> code_hashes;
  // Special slot number to the hash kept there; slots up to the highest
  // present and not in the map stay zero.
  std::map<std::uint32_t, crypto::Sha256Digest> special_hashes;
  std::uint64_t executable_segment_base = 0;
  std::uint64_t executable_segment_limit = 0;
  std::uint64_t executable_segment_flags = 0;
  // The SDK version the code was built with, as Mach-O encodes versions.
  std::uint32_t runtime_version = 0;
};

// The fixed part of the 0x20500 layout, before the strings and the hashes.
inline constexpr std::size_t code_directory_header_size = 96;

// The size `build_code_directory` will give, known before the code is
// hashed.
[[nodiscard]] std::size_t code_directory_size(std::size_t identifier_size, std::size_t team_id_size,
                                              std::uint32_t special_slot_count, std::size_t code_slot_count);

// The code directory blob (magic 0xfade0c02).
[[nodiscard]] Bytes build_code_directory(const CodeDirectoryFields& fields);

}  // namespace tollimerra::signing
