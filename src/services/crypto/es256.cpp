/*
 * Reads an elliptic-curve private key from PEM text and signs messages with it, giving the 64-byte
 * ES256 signature that JSON Web Signatures use. parse_private_key() checks the armour, the PKCS#8
 * structure and the key type; the curve is checked only in sign(), so a key on another curve
 * parses and then fails to sign. Failures come back as text, taken from OpenSSL's error queue
 * where the library has a reason.
 */
#include "services/crypto/es256.hpp"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "services/crypto/openssl_owners.hpp"

namespace tollimerra::es256 {
namespace {

using tollimerra::openssl::Bio;
using tollimerra::openssl::DigestContext;
using tollimerra::openssl::EcdsaSignature;
using tollimerra::openssl::ErrorQueueScope;
using tollimerra::openssl::KeyInfo;
using tollimerra::openssl::PemBlock;

constexpr int coordinate_size = 32;

// The library reports failures through a per-thread queue. Only the library
// and reason names are used: they are fixed texts, while the queue's extra
// data may quote what was being parsed.
std::string take_library_error(std::string_view fallback) {
  // Takes the oldest queued error, usually the one nearest the cause; the later ones are dropped
  // by the clear below, so they cannot be mistaken for the reason of another failure.
  const unsigned long code = ERR_get_error();
  std::string description;
  if (code != 0) {
    const char* library = ERR_lib_error_string(code);
    const char* reason = ERR_reason_error_string(code);
    if (library != nullptr) description = std::string(library) + ": ";
    description += reason != nullptr ? std::string(reason) : std::string(fallback);
  } else {
    description = fallback;
  }
  ERR_clear_error();
  return description;
}

}  // namespace

void PrivateKey::Deleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

Result<PrivateKey> parse_private_key(std::string_view pem_text) {
  const ErrorQueueScope errors;
  // The memory BIO takes its length as an int, and a negative one would make it look for a
  // terminating NUL, which a string_view need not have.
  if (pem_text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return failure("the key text is too long");
  }
  // Reads the caller's text in place; nothing is copied.
  const Bio input(BIO_new_mem_buf(pem_text.data(), static_cast<int>(pem_text.size())));
  if (input == nullptr) return failure(take_library_error("cannot read the key text"));

  PemBlock block;
  if (PEM_read_bio_ex(input.get(), &block.name, &block.header, &block.data, &block.length, PEM_FLAG_SECURE) != 1) {
    return failure(take_library_error("no PEM-armoured data found"));
  }
  // The label decides the format: "EC PRIVATE KEY" holds another structure and "ENCRYPTED PRIVATE
  // KEY" needs a password, so both stop here.
  if (std::string_view(block.name) != "PRIVATE KEY") {
    return failure("expected a PEM block labelled \"PRIVATE KEY\" (PKCS#8)");
  }
  if (*block.header != '\0') return failure("the PEM block carries headers; an encrypted key is not supported");

  // The decoder moves the pointer it is given past what it read, so it gets a copy: block.data
  // keeps the start, and the cursor shows whether bytes are left over.
  const unsigned char* cursor = block.data;
  const KeyInfo info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, block.length));
  if (info == nullptr) return failure(take_library_error("the block is not a PKCS#8 private key"));
  if (cursor != block.data + block.length) return failure("unexpected data after the PKCS#8 private key");

  std::unique_ptr<EVP_PKEY, PrivateKey::Deleter> key(EVP_PKCS82PKEY(info.get()));
  if (key == nullptr) return failure(take_library_error("unsupported private key"));
  if (EVP_PKEY_is_a(key.get(), "EC") != 1) {
    const char* type = EVP_PKEY_get0_type_name(key.get());
    return failure("not an elliptic-curve key (" + std::string(type != nullptr ? type : "unknown type") + ")");
  }
  return PrivateKey(std::move(key));
}

Result<Signature> sign(const PrivateKey& key, crypto::ByteView message) {
  const ErrorQueueScope errors;
  std::array<char, 64> curve{};
  std::size_t curve_length = 0;
  if (EVP_PKEY_get_group_name(key.get(), curve.data(), curve.size(), &curve_length) != 1) {
    return failure(take_library_error("the key names no curve"));
  }
  const std::string_view curve_name(curve.data(), curve_length);
  // The fixed 32-byte halves of the signature fit this curve; P-384, for one, would need 48 bytes
  // each.
  if (curve_name != SN_X9_62_prime256v1) {
    return failure("ES256 needs a key on the P-256 curve, this one is on " + std::string(curve_name));
  }

  const DigestContext context(EVP_MD_CTX_new());
  if (context == nullptr ||
      EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1) {
    return failure(take_library_error("cannot start signing"));
  }
  std::size_t der_length = 0;
  // Without an output buffer this call signs nothing and only reports the largest size the
  // signature can take.
  if (EVP_DigestSign(context.get(), nullptr, &der_length, message.data(), message.size()) != 1) {
    return failure(take_library_error("cannot size the signature"));
  }
  std::vector<unsigned char> der(der_length);
  // Sets der_length to the bytes really written, which can be fewer than the buffer holds, so the
  // parsing below goes by der_length and not by der.size().
  if (EVP_DigestSign(context.get(), der.data(), &der_length, message.data(), message.size()) != 1) {
    return failure(take_library_error("signing failed"));
  }

  // The library answers DER (a sequence of two minimal integers); JWS wants
  // both integers at their full width, small values padded with zeros.
  const unsigned char* cursor = der.data();
  const EcdsaSignature parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_length)));
  if (parsed == nullptr) return failure(take_library_error("cannot read the signature"));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s still belong to `parsed` and are valid only while it lives.
  ECDSA_SIG_get0(parsed.get(), &r, &s);
  Signature signature{};
  // r fills bytes 0 to 31 and s bytes 32 to 63, both big-endian. A value of 31 significant bytes
  // gets one leading zero; one too wide for 32 makes the call return -1.
  if (BN_bn2binpad(r, signature.data(), coordinate_size) != coordinate_size ||
      BN_bn2binpad(s, signature.data() + coordinate_size, coordinate_size) != coordinate_size) {
    return failure("the signature does not fit 64 bytes");
  }
  return signature;
}

}  // namespace tollimerra::es256
