#pragma once

#include <span>
#include <string>

#include "core/result.hpp"
#include "services/signing/signing_identity.hpp"

// The signed attributes by which a code signature names its code
// directories, so that a verifier can tell which directories the one
// signature covers.
namespace tollimerra::signing {

// Apple's attribute types (under 1.2.840.113635.100.9).
inline constexpr const char* code_directory_hashes_plist_oid = "1.2.840.113635.100.9.1";
inline constexpr const char* code_directory_hashes_oid = "1.2.840.113635.100.9.2";

// The length of a code directory hash as the plist lists it: SHA-256 cut
// to the 20 bytes the cdhash has always had.
inline constexpr std::size_t code_directory_hash_length = 20;

// The XML property list of the first attribute: a dictionary whose
// "cdhashes" array holds, for each code directory in order, the first 20
// bytes of its SHA-256 as <data>.
[[nodiscard]] std::string code_directory_hashes_plist(std::span<const ByteView> code_directories);

// One value of the second attribute (DER): SEQUENCE { id-sha256, OCTET
// STRING holding the code directory's whole SHA-256 }.
[[nodiscard]] Bytes code_directory_hash_value(ByteView code_directory);

// Standard base64 (RFC 4648) with padding, as property lists write <data>.
[[nodiscard]] std::string base64_encode(ByteView data);

}  // namespace tollimerra::signing
