/*
 * Generates throwaway keys with OpenSSL, writes them as PEM text in several forms and checks ES256
 * signatures. Each PEM writer fills a memory BIO and returns its content through drain. OpenSSL
 * failures there and in key generation become exceptions through require, while malformed
 * base64url text is recorded as a test failure.
 */
#include "support/test_keys.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <stdexcept>

namespace tollimerra::testing {
namespace {

std::string drain(BIO* bio) {
  char* data = nullptr;
  // `data` points into memory the BIO owns, so the text is copied out before the caller's Bio
  // frees it.
  const long length = BIO_get_mem_data(bio, &data);
  return {data, static_cast<std::size_t>(length)};
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

}  // namespace

void KeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

Key generate_key(KeyKind kind) {
  EVP_PKEY* key = nullptr;
  switch (kind) {
    case KeyKind::P256:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
      break;
    case KeyKind::P384:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
      break;
    case KeyKind::Rsa2048:
      // The call is variadic and reads the key size as a size_t; a plain int would have the wrong
      // width.
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048});
      break;
    case KeyKind::Ed25519:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
      break;
  }
  require(key != nullptr, "key generation failed");
  return Key(key);
}

std::string pkcs8_pem(const Key& key) {
  const Bio bio(BIO_new(BIO_s_mem()));
  require(PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "PKCS#8 PEM");
  return drain(bio.get());
}

std::string traditional_pem(const Key& key) {
  const Bio bio(BIO_new(BIO_s_mem()));
  OSSL_ENCODER_CTX* context =
      OSSL_ENCODER_CTX_new_for_pkey(key.get(), OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr);
  const bool written = context != nullptr && OSSL_ENCODER_to_bio(context, bio.get()) == 1;
  // Freed before the check, because require may throw and nothing else owns the context.
  OSSL_ENCODER_CTX_free(context);
  require(written, "traditional PEM");
  return drain(bio.get());
}

std::string encrypted_pkcs8_pem(const Key& key) {
  const Bio bio(BIO_new(BIO_s_mem()));
  char password[] = "throwaway";
  require(PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), password,
                                        static_cast<int>(sizeof password - 1), nullptr, nullptr) == 1,
          "encrypted PKCS#8 PEM");
  return drain(bio.get());
}

std::string public_key_pem(const Key& key) {
  const Bio bio(BIO_new(BIO_s_mem()));
  require(PEM_write_bio_PUBKEY(bio.get(), key.get()) == 1, "public key PEM");
  return drain(bio.get());
}

std::vector<std::uint8_t> base64url_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char character : text) {
    std::uint32_t value = 0;
    if (character >= 'A' && character <= 'Z') {
      value = static_cast<std::uint32_t>(character - 'A');
    } else if (character >= 'a' && character <= 'z') {
      value = static_cast<std::uint32_t>(character - 'a' + 26);
    } else if (character >= '0' && character <= '9') {
      value = static_cast<std::uint32_t>(character - '0' + 52);
    } else if (character == '-') {
      value = 62;
    } else if (character == '_') {
      value = 63;
    } else {
      ADD_FAILURE() << "not base64url without padding: " << text;
      return {};
    }
    // Six bits enter per character and a byte leaves once eight are there. "TWE" holds 19, 22 and
    // 4: after W there are 12 bits, giving 0x4D and leaving 4; after E there are 10, giving 0x61.
    // The last 2 bits are dropped.
    buffer = (buffer << 6U) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((buffer >> static_cast<unsigned>(bits)) & 0xFFU));
    }
  }
  return bytes;
}

std::string base64url_decode_text(std::string_view text) {
  const auto bytes = base64url_decode(text);
  return {bytes.begin(), bytes.end()};
}

bool verify_es256(const Key& key, std::string_view message, const std::vector<std::uint8_t>& signature) {
  // The signature is r and s as 32 big-endian bytes each; another length counts as not verified,
  // without an exception.
  if (signature.size() != 64) return false;
  ECDSA_SIG* parsed = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes over r and s, so freeing `parsed` later frees them too.
  require(parsed != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(parsed, r, s) == 1, "ECDSA_SIG");
  unsigned char* der = nullptr;
  // OpenSSL verifies the DER form, so the raw pair is re-encoded. With a null `der` the call
  // allocates the buffer, which OPENSSL_free releases below.
  const int der_length = i2d_ECDSA_SIG(parsed, &der);
  ECDSA_SIG_free(parsed);
  require(der_length > 0, "DER signature");

  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool verified =
      context != nullptr &&
      EVP_DigestVerifyInit_ex(context, nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) == 1 &&
      EVP_DigestVerify(context, der, static_cast<std::size_t>(der_length),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  OPENSSL_free(der);
  return verified;
}

}  // namespace tollimerra::testing
