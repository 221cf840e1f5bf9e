#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include <openssl/types.h>

#include "core/result.hpp"
#include "services/crypto/crypto.hpp"

// ECDSA on P-256 with SHA-256 as JSON Web Signatures use it (ES256). Error
// texts here are bare descriptions; the token module puts its prefixes in
// front. No text ever quotes the key.
namespace tollimerra::es256 {

// The JWS form of the signature: r and s, each as 32 big-endian bytes.
using Signature = std::array<std::uint8_t, 64>;

class PrivateKey {
 public:
  struct Deleter {
    void operator()(EVP_PKEY* key) const;
  };
  explicit PrivateKey(std::unique_ptr<EVP_PKEY, Deleter> key) : key_(std::move(key)) {}
  [[nodiscard]] EVP_PKEY* get() const { return key_.get(); }

 private:
  std::unique_ptr<EVP_PKEY, Deleter> key_;
};

// Accepts only a PEM block labelled "PRIVATE KEY" (unencrypted PKCS#8) that
// holds an elliptic-curve key. The curve is checked when signing.
[[nodiscard]] Result<PrivateKey> parse_private_key(std::string_view pem_text);

// Fails when the key is not on P-256 or the library cannot sign.
[[nodiscard]] Result<Signature> sign(const PrivateKey& key, crypto::ByteView message);

}  // namespace tollimerra::es256
