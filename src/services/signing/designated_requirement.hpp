#pragma once

#include <cstdint>
#include <string_view>

#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

inline constexpr std::uint32_t requirement_set_magic = 0xfade0c01;
inline constexpr std::uint32_t requirement_magic = 0xfade0c00;
inline constexpr std::uint32_t requirements_slot = 2;

// The requirement set holding the designated requirement of code signed
// with a Developer ID Application certificate, in the binary form the
// system evaluates:
//   identifier "IDENTIFIER" and anchor apple generic
//   and certificate 1[field.1.2.840.113635.100.6.2.6]
//   and certificate leaf[field.1.2.840.113635.100.6.1.13]
//   and certificate leaf[subject.OU] = TEAM_ID
[[nodiscard]] Bytes developer_id_requirements(std::string_view identifier, std::string_view team_id);

// The content bytes of the DER encoding of a dotted object identifier
// ("1.2.840.113635.100.6.2.6"), without tag and length.
[[nodiscard]] Bytes object_identifier_content(std::string_view dotted);

}  // namespace tollimerra::signing
