#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tollimerra::signing {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Which Developer ID certificate an identity holds: Application signs code,
// Installer signs flat packages.
enum class IdentityKind { Application, Installer };

// What may be shown of an identity: never its key.
struct IdentitySummary {
  // The leaf certificate's subject common name, for example
  // "Developer ID Application: Name (TEAMID)".
  std::string identity;
  IdentityKind kind = IdentityKind::Application;
  // The leaf certificate's subject organizational unit.
  std::string team_id;
  // SHA-1 of the leaf certificate's DER form, 40 upper-case hex digits: the
  // name `codesign` and `security` give an identity.
  std::string sha1;
  // The leaf certificate's end of validity, ISO 8601 in UTC
  // ("2027-02-01T12:00:00Z").
  std::string not_after;

  bool operator==(const IdentitySummary&) const = default;
};

// A private key with its certificates, as read from a `.p12` file or the
// keychain. The key text is wiped when the identity goes away.
struct SigningIdentity {
  SigningIdentity() = default;
  SigningIdentity(const SigningIdentity&) = default;
  SigningIdentity& operator=(const SigningIdentity&) = default;
  SigningIdentity(SigningIdentity&&) noexcept = default;
  SigningIdentity& operator=(SigningIdentity&&) noexcept = default;
  ~SigningIdentity();

  IdentitySummary summary;
  // The private key, PKCS#8 PEM.
  std::string private_key_pem;
  // DER certificates, the leaf first, then the certificate authorities the
  // file carried in the order of the chain.
  std::vector<Bytes> certificates;
};

[[nodiscard]] std::string_view kind_name(IdentityKind kind);

}  // namespace tollimerra::signing
