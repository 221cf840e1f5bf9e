#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "core/result.hpp"
#include "services/signing/signing_identity.hpp"
#include "services/signing/timestamp_authority.hpp"

namespace tollimerra::signing {

// The code signature's CMS (a DER ContentInfo) over one CodeDirectory blob:
// SignedData with the content left out (detached, content type id-data),
// SHA-256 as digest, RSA PKCS#1 v1.5 or ECDSA with SHA-256 as the key
// calls for, the signer named by issuer and serial number. Signed
// attributes: content type, `signing_time`, the message digest and Apple's
// two code directory hash attributes (see code_directory_attributes.hpp).
// Certificates: the leaf and every authority up to the root (see
// complete_chain). Unsigned attribute: the RFC 3161 token `timestamps`
// answers over the signature value. A signature is never made without a
// timestamp: the authority's failure is the signing's, after "secure
// timestamp failed: ". The result never exceeds reserved_signature_size.
[[nodiscard]] Result<Bytes> sign_code_directory(const SigningIdentity& identity, ByteView code_directory,
                                                TimestampAuthority& timestamps,
                                                std::chrono::system_clock::time_point signing_time);

// An identity made ready to sign code directories: its chain completed,
// its certificates and key read and checked against each other once, for a
// signing that covers several architectures. Signs exactly as
// sign_code_directory does.
class CmsSigningKey {
 public:
  // Fails as sign_code_directory would before it signs: an incomplete
  // chain, an unreadable key, or a key that is not the certificate's.
  [[nodiscard]] static Result<CmsSigningKey> prepare(const SigningIdentity& identity);
  CmsSigningKey(CmsSigningKey&&) noexcept;
  CmsSigningKey& operator=(CmsSigningKey&&) noexcept;
  CmsSigningKey(const CmsSigningKey&) = delete;
  CmsSigningKey& operator=(const CmsSigningKey&) = delete;
  ~CmsSigningKey();

  [[nodiscard]] Result<Bytes> sign(ByteView code_directory, TimestampAuthority& timestamps,
                                   std::chrono::system_clock::time_point signing_time) const;
  // The same bound as reserved_signature_size of the identity.
  [[nodiscard]] std::size_t reserved_size() const;

 private:
  struct Parts;
  explicit CmsSigningKey(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// The most bytes sign_code_directory answers for `identity` (with its
// timestamp token), for the space a binary keeps for its signature.
[[nodiscard]] std::size_t reserved_signature_size(const SigningIdentity& identity);

}  // namespace tollimerra::signing
