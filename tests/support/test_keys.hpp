#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

// Throwaway keys made at test time, and helpers that check tokens with the
// library directly rather than through the code under test.
namespace tollimerra::testing {

enum class KeyKind { P256, P384, Rsa2048, Ed25519 };

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

[[nodiscard]] Key generate_key(KeyKind kind);
// Unencrypted PKCS#8, "PRIVATE KEY" armour: what a .p8 file holds.
[[nodiscard]] std::string pkcs8_pem(const Key& key);
// The same key in its algorithm's own form, e.g. "EC PRIVATE KEY" armour.
[[nodiscard]] std::string traditional_pem(const Key& key);
// PKCS#8 encrypted with a password, "ENCRYPTED PRIVATE KEY" armour.
[[nodiscard]] std::string encrypted_pkcs8_pem(const Key& key);
// SubjectPublicKeyInfo, "PUBLIC KEY" armour.
[[nodiscard]] std::string public_key_pem(const Key& key);

// RFC 4648 base64url without padding; fails the test on a bad character.
[[nodiscard]] std::vector<std::uint8_t> base64url_decode(std::string_view text);
[[nodiscard]] std::string base64url_decode_text(std::string_view text);

// Verifies a JWS ES256 signature (r and s, 32 bytes each) over the message by
// turning it into DER and asking the library.
[[nodiscard]] bool verify_es256(const Key& key, std::string_view message, const std::vector<std::uint8_t>& signature);

}  // namespace tollimerra::testing
