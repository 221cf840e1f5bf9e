#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "core/result.hpp"

namespace tollimerra::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using ByteView = std::span<const std::uint8_t>;

// Texts are hashed and signed as their bytes (UTF-8 where they are text).
[[nodiscard]] inline ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

[[nodiscard]] Sha256Digest sha256(ByteView data);
// 64 lowercase hexadecimal characters.
[[nodiscard]] std::string sha256_hex(ByteView data);
[[nodiscard]] inline std::string sha256_hex(std::string_view text) { return sha256_hex(bytes_of(text)); }
// The SHA-256 of each `block_size` bytes of `data` in turn, the last block
// possibly shorter, into `digests` (one per block, and no more). One
// context serves every block, which matters when the blocks are small.
void sha256_blocks(ByteView data, std::size_t block_size, std::span<Sha256Digest> digests);

// SHA-256 fed in pieces, for inputs that are not in memory whole.
class Sha256Hasher {
 public:
  Sha256Hasher();
  void update(ByteView data);
  // Ends this hashing; the hasher is not used afterwards.
  [[nodiscard]] Sha256Digest finish();

 private:
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
};

// HMAC-SHA256 (RFC 2104): any key length, any data.
[[nodiscard]] Sha256Digest hmac_sha256(ByteView key, ByteView data);

// Two lowercase hexadecimal digits per byte, leading zeros kept.
[[nodiscard]] std::string hex_encode(ByteView data);

// The URL- and file-name-safe alphabet of RFC 4648, without "=" padding, as
// JSON Web Tokens use it.
[[nodiscard]] std::string base64url_encode(ByteView data);

// SHA-256 of a file's contents as 64 lowercase hexadecimal characters. The
// file is streamed through one fixed buffer, so memory use does not grow
// with the file. Failures: "Failed to open file for hashing: " or "Failed to
// read file for hashing: " followed by the system's error text.
[[nodiscard]] Result<std::string> compute_sha256(const std::filesystem::path& path);

// What one read of a file gives: its size, its SHA-256 and, when parts were
// asked for, the SHA-256 of each consecutive piece of `part_size` bytes (the
// last one shorter).
struct FileDigests {
  std::uint64_t size = 0;
  std::string sha256;
  std::uint64_t part_size = 0;
  std::vector<Sha256Digest> part_sha256;
};

// Given the file's size on disk, the part size to hash pieces of, or nothing
// for the whole file only.
using PartSizeChoice = std::function<std::optional<std::uint64_t>(std::uint64_t file_size)>;
// Told the bytes hashed so far and the size on disk, after every read.
using HashProgress = std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total)>;

// One pass over the file for every digest the submission and its upload
// need, with the same failure texts as compute_sha256. Memory stays fixed:
// the one buffer of compute_sha256, or with parts the few that the parts'
// hashing thread shares with the reader.
[[nodiscard]] Result<FileDigests> hash_file(const std::filesystem::path& path, const PartSizeChoice& part_size_for,
                                            const HashProgress& progress = {});

// Size of the one buffer compute_sha256 reads through.
inline constexpr std::size_t file_hash_buffer_size = 65536;

}  // namespace tollimerra::crypto
