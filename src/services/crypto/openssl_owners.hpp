#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <memory>

// Owners of the crypto library's objects, each freed by its own function,
// and the guards of its per-thread state: one set for every source that
// speaks to the library (tokens, identities, signatures, their
// verification).
namespace tollimerra::openssl {

template <typename T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* pointer) const { Free(pointer); }
};

inline void free_certificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

using Bio = std::unique_ptr<BIO, FreeWith<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using KeyInfo = std::unique_ptr<PKCS8_PRIV_KEY_INFO, FreeWith<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX, EVP_MD_CTX_free>>;
using DigestAlgorithm = std::unique_ptr<EVP_MD, FreeWith<EVP_MD, EVP_MD_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, FreeWith<ECDSA_SIG, ECDSA_SIG_free>>;
using Certificate = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using Certificates = std::unique_ptr<STACK_OF(X509), FreeWith<STACK_OF(X509), free_certificates>>;
using Pkcs12 = std::unique_ptr<PKCS12, FreeWith<PKCS12, PKCS12_free>>;
using TrustStore = std::unique_ptr<X509_STORE, FreeWith<X509_STORE, X509_STORE_free>>;
using ChainContext = std::unique_ptr<X509_STORE_CTX, FreeWith<X509_STORE_CTX, X509_STORE_CTX_free>>;
using ContentInfo = std::unique_ptr<CMS_ContentInfo, FreeWith<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Pkcs7Message = std::unique_ptr<PKCS7, FreeWith<PKCS7, PKCS7_free>>;
using TimestampRequest = std::unique_ptr<TS_REQ, FreeWith<TS_REQ, TS_REQ_free>>;
using TimestampReply = std::unique_ptr<TS_RESP, FreeWith<TS_RESP, TS_RESP_free>>;
using TimestampInfo = std::unique_ptr<TS_TST_INFO, FreeWith<TS_TST_INFO, TS_TST_INFO_free>>;
using TimestampVerification = std::unique_ptr<TS_VERIFY_CTX, FreeWith<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using MessageImprint = std::unique_ptr<TS_MSG_IMPRINT, FreeWith<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>>;
using AlgorithmIdentifier = std::unique_ptr<X509_ALGOR, FreeWith<X509_ALGOR, X509_ALGOR_free>>;
using Integer = std::unique_ptr<ASN1_INTEGER, FreeWith<ASN1_INTEGER, ASN1_INTEGER_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, FreeWith<ASN1_OBJECT, ASN1_OBJECT_free>>;
using Time = std::unique_ptr<ASN1_TIME, FreeWith<ASN1_TIME, ASN1_TIME_free>>;

// Leaves the per-thread error queue empty on every way out, so that nothing
// stale reaches the next caller on this thread.
class ErrorQueueScope {
 public:
  ErrorQueueScope() { ERR_clear_error(); }
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
  ErrorQueueScope(ErrorQueueScope&&) = delete;
  ErrorQueueScope& operator=(ErrorQueueScope&&) = delete;
  ~ErrorQueueScope() { ERR_clear_error(); }
};

// One PEM block read into the library's secure heap, which is wiped when it
// is released: the decoded bytes of a key block are the private key itself.
class PemBlock {
 public:
  PemBlock() = default;
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
  PemBlock(PemBlock&&) = delete;
  PemBlock& operator=(PemBlock&&) = delete;
  ~PemBlock() {
    OPENSSL_secure_clear_free(name, name != nullptr ? std::strlen(name) : 0);
    OPENSSL_secure_clear_free(header, header != nullptr ? std::strlen(header) : 0);
    OPENSSL_secure_clear_free(data, static_cast<std::size_t>(length));
  }

  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
};

}  // namespace tollimerra::openssl
