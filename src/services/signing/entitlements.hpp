#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "platform/plist_value.hpp"
#include "services/signing/signing_identity.hpp"
#include "services/stapling/code_signature.hpp"

namespace tollimerra::signing {

inline constexpr std::uint32_t xml_entitlements_magic = 0xfade7171;
inline constexpr std::uint32_t der_entitlements_magic = 0xfade7172;
inline constexpr std::uint32_t xml_entitlements_slot = 5;
inline constexpr std::uint32_t der_entitlements_slot = 7;

// Whether the DER form is written beside the XML one: the system reads it
// from main executables only.
enum class DerEntitlements : std::uint8_t { Include, Omit };

// The entitlement blobs of one signature.
struct EntitlementBlobs {
  Bytes xml_blob;
  std::optional<Bytes> der_blob;
};

// Checks the entitlements property list `xml` and makes its blobs: the
// XML as given, and its DER form when asked. Fails with Malformed when it is
// not a property list with a dictionary at its top, Refused when it sets
// com.apple.security.get-task-allow (the notary service rejects that) and
// Unsupported for a value the DER form has no encoding for (a date, data,
// a real number).
[[nodiscard]] Result<EntitlementBlobs> entitlement_blobs(ByteView xml, DerEntitlements der);

// The DER form of an entitlements dictionary: an [APPLICATION 16] holding
// the version 1 and the dictionary as [CONTEXT 16].
[[nodiscard]] Result<Bytes> der_entitlements(const PlistValue& dictionary);

// The XML entitlements that a present signature carries, if any.
[[nodiscard]] std::optional<Bytes> carried_xml_entitlements(const std::vector<stapling::SignatureBlob>& blobs);

}  // namespace tollimerra::signing
