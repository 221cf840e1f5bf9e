/*
 * Computes SHA-256 digests and HMACs through OpenSSL and turns bytes into hexadecimal or base64url
 * text. The digest and MAC functions return plain values because a failed library call ends the
 * process in require(), so callers have no error to check. Data in pieces goes through
 * Sha256Hasher: construct it, call update() in the order of the bytes, then finish() once.
 */
#include "services/crypto/crypto.hpp"

#include "services/crypto/openssl_owners.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tollimerra::crypto {
namespace {

// Digests and MACs of bytes in memory fail only when the library cannot
// allocate or its default provider is missing. Like a failed allocation
// anywhere else, that leaves nothing sensible to answer, so the process stops
// rather than hand out a wrong digest.
void require(bool succeeded) {
  if (!succeeded) std::abort();
}

// OpenSSL treats a null key as "keep the previous key"; an empty key must
// still point somewhere.
const std::uint8_t* non_null(ByteView bytes) {
  // Static, so the pointer stays valid after the return; the byte itself is not read, because the
  // length passed with it is zero.
  static constexpr std::uint8_t empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

}  // namespace

Sha256Digest sha256(ByteView data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  require(EVP_Digest(non_null(data), data.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
          length == digest.size());
  return digest;
}

void sha256_blocks(ByteView data, std::size_t block_size, std::span<Sha256Digest> digests) {
  // The count is rounded up: 10 bytes in blocks of 4 need (10 + 3) / 4 = 3 digests, for 4, 4 and 2
  // bytes. A wrong count aborts, and empty data needs an empty span.
  require(block_size > 0 && digests.size() == (data.size() + block_size - 1) / block_size);
  if (digests.empty()) return;
  // Fetched once, outside the loop, so the provider lookup is not repeated for each block.
  const openssl::DigestAlgorithm digest(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  const openssl::DigestContext context(EVP_MD_CTX_new());
  require(digest != nullptr && context != nullptr);
  for (Sha256Digest& block_digest : digests) {
    const ByteView block = data.first(std::min(block_size, data.size()));
    data = data.subspan(block.size());
    unsigned int length = 0;
    // Initialising again resets the shared context, so nothing of the previous block enters this
    // digest.
    require(EVP_DigestInit_ex2(context.get(), digest.get(), nullptr) == 1 &&
            EVP_DigestUpdate(context.get(), block.data(), block.size()) == 1 &&
            EVP_DigestFinal_ex(context.get(), block_digest.data(), &length) == 1 && length == block_digest.size());
  }
}

void Sha256Hasher::ContextDeleter::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Sha256Hasher::Sha256Hasher() : context_(EVP_MD_CTX_new()) {
  require(context_ != nullptr && EVP_DigestInit_ex2(context_.get(), EVP_sha256(), nullptr) == 1);
}

void Sha256Hasher::update(ByteView data) {
  require(EVP_DigestUpdate(context_.get(), non_null(data), data.size()) == 1);
}

Sha256Digest Sha256Hasher::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(context_.get(), digest.data(), &length) == 1 && length == digest.size());
  return digest;
}

std::string sha256_hex(ByteView data) { return hex_encode(sha256(data)); }

Sha256Digest hmac_sha256(ByteView key, ByteView data) {
  Sha256Digest mac{};
  std::size_t length = 0;
  require(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, non_null(key), key.size(), non_null(data), data.size(),
                    mac.data(), mac.size(), &length) != nullptr &&
          length == mac.size());
  return mac;
}

std::string hex_encode(ByteView data) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(data.size() * 2);
  for (const std::uint8_t byte : data) {
    text.push_back(digits[byte >> 4U]);
    text.push_back(digits[byte & 0x0FU]);
  }
  return text;
}

std::string base64url_encode(ByteView data) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  // Rounds 4/3 of the size up: 1, 2 and 3 bytes give 2, 3 and 4 characters.
  text.reserve((data.size() * 4 + 2) / 3);
  std::size_t index = 0;
  for (; index + 3 <= data.size(); index += 3) {
    const std::uint32_t group =
        (std::uint32_t{data[index]} << 16U) | (std::uint32_t{data[index + 1]} << 8U) | std::uint32_t{data[index + 2]};
    text.push_back(alphabet[(group >> 18U) & 0x3FU]);
    text.push_back(alphabet[(group >> 12U) & 0x3FU]);
    text.push_back(alphabet[(group >> 6U) & 0x3FU]);
    text.push_back(alphabet[group & 0x3FU]);
  }
  // One or two bytes left: two or three characters, and no padding.
  const std::size_t left = data.size() - index;
  // The missing low bytes count as zero bits. A single byte 0xFF makes the group 0xFF0000, whose
  // top two sextets are 63 and 48, giving "_w".
  if (left > 0) {
    std::uint32_t group = std::uint32_t{data[index]} << 16U;
    if (left == 2) group |= std::uint32_t{data[index + 1]} << 8U;
    text.push_back(alphabet[(group >> 18U) & 0x3FU]);
    text.push_back(alphabet[(group >> 12U) & 0x3FU]);
    if (left == 2) text.push_back(alphabet[(group >> 6U) & 0x3FU]);
  }
  return text;
}

}  // namespace tollimerra::crypto
