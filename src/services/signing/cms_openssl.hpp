#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "services/signing/signing_identity.hpp"

// Owners of the library's objects and its error queue, shared by the
// signer's sources (certificate chains, timestamps, the CMS itself).
namespace tollimerra::signing::openssl {

template <typename T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* pointer) const { Free(pointer); }
};

using Bio = std::unique_ptr<BIO, FreeWith<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using ContentInfo = std::unique_ptr<CMS_ContentInfo, FreeWith<CMS_ContentInfo, CMS_ContentInfo_free>>;
using TimestampRequest = std::unique_ptr<TS_REQ, FreeWith<TS_REQ, TS_REQ_free>>;
using TimestampReply = std::unique_ptr<TS_RESP, FreeWith<TS_RESP, TS_RESP_free>>;
using MessageImprint = std::unique_ptr<TS_MSG_IMPRINT, FreeWith<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>>;
using AlgorithmIdentifier = std::unique_ptr<X509_ALGOR, FreeWith<X509_ALGOR, X509_ALGOR_free>>;
using Integer = std::unique_ptr<ASN1_INTEGER, FreeWith<ASN1_INTEGER, ASN1_INTEGER_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, FreeWith<ASN1_OBJECT, ASN1_OBJECT_free>>;
using Time = std::unique_ptr<ASN1_TIME, FreeWith<ASN1_TIME, ASN1_TIME_free>>;

// The library reports failures through a per-thread queue. Only the library
// and reason names are used: they are fixed texts, while the queue's extra
// data may quote what was being read (a key, for one).
inline std::string take_library_error(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  std::string description(fallback);
  if (code != 0) {
    const char* library = ERR_lib_error_string(code);
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr) {
      description += " (";
      if (library != nullptr) description += std::string(library) + ": ";
      description += std::string(reason) + ")";
    }
  }
  ERR_clear_error();
  return description;
}

// Leaves the per-thread error queue empty on every way out, so that nothing
// stale reaches the next caller on this thread.
class ErrorQueueScope {
 public:
  ErrorQueueScope() { ERR_clear_error(); }
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
  ~ErrorQueueScope() { ERR_clear_error(); }
};

// One DER certificate as the library's object; nothing for bytes that are
// not exactly one certificate.
inline Certificate read_certificate(ByteView der) {
  const unsigned char* cursor = der.data();
  Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (certificate != nullptr && cursor != der.data() + der.size()) return nullptr;
  return certificate;
}

// The DER form of any object the library can encode, through its i2d
// function; empty when encoding fails.
template <typename T>
Bytes encode(const T* object, int (*encoder)(const T*, unsigned char**)) {
  const int length = encoder(object, nullptr);
  if (length <= 0) return {};
  Bytes bytes(static_cast<std::size_t>(length));
  unsigned char* cursor = bytes.data();
  if (encoder(object, &cursor) != length) return {};
  return bytes;
}

}  // namespace tollimerra::signing::openssl
