#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// The most a .p12 file is read of: an identity with its chain takes a few
// kilobytes.
inline constexpr std::uint64_t largest_p12_file = std::uint64_t{1024} * 1024;

// The Developer ID identity in a PKCS #12 file (.p12, as Keychain Access
// exports it): its private key as PKCS #8 PEM, its leaf certificate and the
// certificate authorities the file carries that lead from the leaf towards
// the root, each after the one it issued. Files encrypted the current way
// (PBES2 with AES) and the older way (RC2 and 3DES) are both read.
//
// Fails Malformed when the bytes are not a PKCS #12 file or it holds no key,
// no certificate for its key, or a key that does not belong to that
// certificate; Refused when the password does not open the file, or when
// the certificate is not a Developer ID Application or Installer
// certificate. No text ever quotes the password.
[[nodiscard]] Result<SigningIdentity> read_p12(ByteView p12, const std::string& password);

}  // namespace tollimerra::signing
