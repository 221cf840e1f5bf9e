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

#include "services/crypto/openssl_owners.hpp"
#include "services/signing/signing_identity.hpp"

// Owners of the library's objects and its error queue, shared by the
// signer's sources (certificate chains, timestamps, the CMS itself).
namespace tollimerra::signing::openssl {

using tollimerra::openssl::AlgorithmIdentifier;
using tollimerra::openssl::Bio;
using tollimerra::openssl::Certificate;
using tollimerra::openssl::ContentInfo;
using tollimerra::openssl::ErrorQueueScope;
using tollimerra::openssl::Integer;
using tollimerra::openssl::Key;
using tollimerra::openssl::MessageImprint;
using tollimerra::openssl::Object;
using tollimerra::openssl::Time;
using tollimerra::openssl::TimestampReply;
using tollimerra::openssl::TimestampRequest;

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
