/*
 * Hashes data through OpenSSL and formats a digest as a record name. digest is the one-shot form
 * of Digester, which takes update calls in order and then one finish, after which its context
 * takes no more data. The number of the HashType goes into the name, so SHA-256 and its truncated
 * form give different names for the same digest.
 */
#include "services/stapling/record_name.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "services/crypto/crypto.hpp"

namespace tollimerra::stapling {
namespace {

const EVP_MD* algorithm_of(HashType type) {
  switch (type) {
    case HashType::Sha1:
      return EVP_sha1();
    case HashType::Sha256:
    case HashType::Sha256Truncated:
      return EVP_sha256();
    case HashType::Sha384:
      return EVP_sha384();
    case HashType::Sha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

constexpr std::size_t record_digest_length = 20;

}  // namespace

Digester::Digester(HashType type) : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), algorithm_of(type), nullptr);
}

Digester::~Digester() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Digester::update(ByteView data) { EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data.data(), data.size()); }

Bytes Digester::finish() {
  // Room for the largest digest, cut below to the length OpenSSL reports: 20 bytes for SHA-1, 48
  // for SHA-384.
  Bytes result(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), result.data(), &length);
  result.resize(length);
  return result;
}

Bytes digest(HashType type, ByteView data) {
  Digester digester(type);
  digester.update(data);
  return digester.finish();
}

std::string record_name(HashType type, ByteView digest) {
  // first() needs that many bytes to exist, hence the minimum. A 32-byte SHA-256 digest gives
  // "2/2/" and 40 hex digits.
  const ByteView prefix = digest.first(std::min(digest.size(), record_digest_length));
  return "2/" + std::to_string(static_cast<int>(type)) + "/" + crypto::hex_encode(prefix);
}

}  // namespace tollimerra::stapling
