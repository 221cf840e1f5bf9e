#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace tollimerra::signing::verification {

template <typename T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* pointer) const { Free(pointer); }
};

inline void free_certificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

using Certificate = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using Certificates = std::unique_ptr<STACK_OF(X509), FreeWith<STACK_OF(X509), free_certificates>>;
using TrustStore = std::unique_ptr<X509_STORE, FreeWith<X509_STORE, X509_STORE_free>>;
using ChainContext = std::unique_ptr<X509_STORE_CTX, FreeWith<X509_STORE_CTX, X509_STORE_CTX_free>>;
using CmsMessage = std::unique_ptr<CMS_ContentInfo, FreeWith<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Pkcs7Message = std::unique_ptr<PKCS7, FreeWith<PKCS7, PKCS7_free>>;
using TimestampInfo = std::unique_ptr<TS_TST_INFO, FreeWith<TS_TST_INFO, TS_TST_INFO_free>>;
using TimestampVerification = std::unique_ptr<TS_VERIFY_CTX, FreeWith<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;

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

}  // namespace tollimerra::signing::verification
