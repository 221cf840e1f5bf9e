#include "services/signing/p12_reader.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/wipe.hpp"
#include "services/crypto/openssl_owners.hpp"
#include "services/signing/identity_certificate.hpp"

namespace tollimerra::signing {
namespace {

using tollimerra::openssl::Bio;
using tollimerra::openssl::Certificate;
using tollimerra::openssl::Certificates;
using tollimerra::openssl::ErrorQueueScope;
using tollimerra::openssl::Pkcs12;
using PrivateKey = tollimerra::openssl::Key;

// The codes the library queued for the failure that just happened, oldest
// first; the queue is left empty.
std::vector<unsigned long> take_failures() {
  std::vector<unsigned long> codes;
  while (const unsigned long code = ERR_get_error()) codes.push_back(code);
  return codes;
}

bool holds(const std::vector<unsigned long>& codes, int library, int reason) {
  return std::ranges::any_of(
      codes, [&](unsigned long code) { return ERR_GET_LIB(code) == library && ERR_GET_REASON(code) == reason; });
}

// The first failure as the library's and the reason's names: fixed texts,
// while the queue's extra data may quote what was being parsed.
std::string reason_of(const std::vector<unsigned long>& codes, std::string_view fallback) {
  if (codes.empty()) return std::string(fallback);
  const char* library = ERR_lib_error_string(codes.front());
  const char* reason = ERR_reason_error_string(codes.front());
  std::string description = library != nullptr ? std::string(library) + ": " : std::string();
  description += reason != nullptr ? std::string(reason) : std::string(fallback);
  return description;
}

// A library context of this reader's own with the "default" and the
// "legacy" providers, made the calling thread's default while it exists:
// files written the older way are encrypted with RC2, which only the legacy
// provider offers, and the PKCS #12 parser fetches its algorithms from the
// thread's default context. Nothing outside this thread and this scope sees
// the legacy algorithms. Everything made from the context must be freed
// before it goes.
class LegacyCapableContext {
 public:
  LegacyCapableContext() : context_(OSSL_LIB_CTX_new()) {
    if (context_ == nullptr) return;
    default_provider_ = OSSL_PROVIDER_load(context_, "default");
    // Without it, files of the current kind are still read; an older file
    // then fails with the library's "unsupported" reason.
    legacy_provider_ = OSSL_PROVIDER_load(context_, "legacy");
    ERR_clear_error();
    if (default_provider_ != nullptr) previous_ = OSSL_LIB_CTX_set0_default(context_);
  }
  LegacyCapableContext(const LegacyCapableContext&) = delete;
  LegacyCapableContext& operator=(const LegacyCapableContext&) = delete;
  ~LegacyCapableContext() {
    if (previous_ != nullptr) OSSL_LIB_CTX_set0_default(previous_);
    if (legacy_provider_ != nullptr) OSSL_PROVIDER_unload(legacy_provider_);
    if (default_provider_ != nullptr) OSSL_PROVIDER_unload(default_provider_);
    OSSL_LIB_CTX_free(context_);
  }

  [[nodiscard]] bool ready() const { return previous_ != nullptr; }
  [[nodiscard]] bool has_legacy() const { return legacy_provider_ != nullptr; }

 private:
  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* default_provider_ = nullptr;
  OSSL_PROVIDER* legacy_provider_ = nullptr;
  OSSL_LIB_CTX* previous_ = nullptr;
};

std::optional<Bytes> der_of(X509* certificate) {
  unsigned char* encoded = nullptr;
  const int length = i2d_X509(certificate, &encoded);
  if (length <= 0) return std::nullopt;
  Bytes bytes(encoded, encoded + length);
  OPENSSL_free(encoded);
  return bytes;
}

// The key as PKCS #8 PEM, written through the library's secure heap, which
// is wiped when it is released.
Result<std::string> pkcs8_pem(EVP_PKEY* key) {
  const Bio output(BIO_new(BIO_s_secmem()));
  if (output == nullptr ||
      PEM_write_bio_PKCS8PrivateKey(output.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return failure(ErrorKind::Failed,
                   "Failed to write the private key: " + reason_of(take_failures(), "cannot encode it"));
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(output.get(), &data);
  if (length <= 0 || data == nullptr) return failure(ErrorKind::Failed, "Failed to write the private key");
  return std::string(data, static_cast<std::size_t>(length));
}

// The authorities from `authorities` that lead from `leaf` towards the root,
// each after the certificate it issued; the others the file carried are
// left out, since no signature needs them.
Result<std::vector<Bytes>> chain_from(X509* leaf, STACK_OF(X509) * authorities) {
  std::vector<X509*> remaining;
  remaining.reserve(static_cast<std::size_t>(std::max(sk_X509_num(authorities), 0)));
  for (int index = 0; index < sk_X509_num(authorities); ++index) remaining.push_back(sk_X509_value(authorities, index));
  std::vector<Bytes> chain;
  X509* current = leaf;
  while (!remaining.empty()) {
    auto issuer = std::ranges::find_if(remaining, [&](X509* candidate) {
      return candidate != current && X509_check_issued(candidate, current) == X509_V_OK;
    });
    if (issuer == remaining.end()) break;
    auto der = der_of(*issuer);
    if (!der) return failure(ErrorKind::Malformed, "A certificate of the .p12 file cannot be encoded");
    chain.push_back(std::move(*der));
    current = *issuer;
    remaining.erase(issuer);
    // A self-signed root ends the chain.
    if (X509_check_issued(current, current) == X509_V_OK) break;
  }
  ERR_clear_error();
  return chain;
}

constexpr const char* wrong_password_text = "The password does not open this .p12 file";

}  // namespace

Result<SigningIdentity> read_p12(ByteView p12, const std::string& password) {
  // Declared first so that it goes last, after everything made from it.
  const LegacyCapableContext context;
  const ErrorQueueScope errors;
  if (!context.ready()) {
    return failure(
        ErrorKind::Unavailable,
        "Failed to read the .p12 file: " + reason_of(take_failures(), "the cryptographic library cannot be set up"));
  }
  if (p12.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return failure(ErrorKind::Malformed, "The .p12 file is too large");
  }
  const unsigned char* cursor = p12.data();
  const Pkcs12 file(d2i_PKCS12(nullptr, &cursor, static_cast<long>(p12.size())));
  if (file == nullptr || cursor != p12.data() + p12.size()) {
    return failure(ErrorKind::Malformed, "Not a .p12 (PKCS #12) file");
  }
  const bool has_mac = PKCS12_mac_present(file.get()) == 1;

  EVP_PKEY* parsed_key = nullptr;
  X509* parsed_leaf = nullptr;
  STACK_OF(X509)* parsed_authorities = nullptr;
  const int parsed = PKCS12_parse(file.get(), password.c_str(), &parsed_key, &parsed_leaf, &parsed_authorities);
  const PrivateKey key(parsed_key);
  const Certificate leaf(parsed_leaf);
  const Certificates authorities(parsed_authorities);
  if (parsed != 1) {
    const std::vector<unsigned long> codes = take_failures();
    if (holds(codes, ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE))
      return failure(ErrorKind::Refused, wrong_password_text);
    // Without a MAC the password is first tried on the encrypted parts,
    // where a wrong one makes the decryption fail.
    if (!has_mac && holds(codes, ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR)) {
      return failure(ErrorKind::Refused, wrong_password_text);
    }
    std::string reason = reason_of(codes, "it cannot be parsed");
    if (!context.has_legacy()) reason += " (OpenSSL's legacy provider, which older files need, is not installed)";
    return failure(ErrorKind::Malformed, "Failed to read the .p12 file: " + reason);
  }
  if (key == nullptr) return failure(ErrorKind::Malformed, "The .p12 file holds no private key");
  if (leaf == nullptr) return failure(ErrorKind::Malformed, "The .p12 file holds no certificate for its private key");
  // The parser pairs them already; checked again because a signature made
  // with a key that is not the certificate's would fail only on the Mac.
  if (EVP_PKEY_eq(X509_get0_pubkey(leaf.get()), key.get()) != 1) {
    return failure(ErrorKind::Malformed, "The private key in the .p12 file does not belong to its certificate");
  }

  auto leaf_der = der_of(leaf.get());
  if (!leaf_der) return failure(ErrorKind::Malformed, "The certificate of the .p12 file cannot be encoded");
  SigningIdentity identity;
  identity.summary = TRY(summarize_identity_certificate(*leaf_der));
  identity.private_key_pem = TRY(pkcs8_pem(key.get()));
  identity.certificates.push_back(std::move(*leaf_der));
  for (Bytes& authority : TRY(chain_from(leaf.get(), authorities.get()))) {
    identity.certificates.push_back(std::move(authority));
  }
  return identity;
}

}  // namespace tollimerra::signing
