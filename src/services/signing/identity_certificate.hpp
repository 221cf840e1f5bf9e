#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// How the common names of the two Developer ID certificates begin.
inline constexpr std::string_view application_name_prefix = "Developer ID Application: ";
inline constexpr std::string_view installer_name_prefix = "Developer ID Installer: ";

// What may be shown of the identity whose leaf certificate is `leaf_der`:
// its common name, kind, team, SHA-1 and end of validity. Fails Malformed
// when the bytes are not one DER certificate, and Refused when its common
// name is neither a Developer ID Application nor a Developer ID Installer
// name (a development or distribution certificate cannot sign for
// notarization).
[[nodiscard]] Result<IdentitySummary> summarize_identity_certificate(ByteView leaf_der);

// SHA-1 of `bytes` as 40 upper-case hexadecimal digits, the form in which
// identities are named; empty when the library offers no SHA-1.
[[nodiscard]] std::string sha1_hex(ByteView bytes);

// Whether `text` is written like an identity's SHA-1: 40 hexadecimal digits
// in either case.
[[nodiscard]] bool looks_like_sha1(std::string_view text);

// `text` with its letters in upper case, for comparing SHA-1s given in
// either case.
[[nodiscard]] std::string upper_case(std::string_view text);

}  // namespace tollimerra::signing
