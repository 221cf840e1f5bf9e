#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

// Bearer tokens for the App Store Connect APIs: JSON Web Tokens signed with
// ES256 by the key of a .p8 file.
namespace tollimerra::jwt {

inline constexpr std::string_view token_audience = "appstoreconnect-v1";
inline constexpr std::chrono::seconds token_lifetime{1200};
// A .p8 file holds a few hundred bytes; anything far larger is not one, and
// is not read into memory.
inline constexpr std::uint64_t largest_key_file = std::uint64_t{64} * 1024;

// Mints a token issued at `now` (whole seconds, the fraction dropped) that
// expires token_lifetime later. The identifiers are used as given. Failures:
// "Failed to parse .p8 key: " when the text is not a PEM PKCS#8
// elliptic-curve key, "Failed to generate JWT: " when it cannot sign ES256
// (for example a key on another curve). No failure quotes the key text.
[[nodiscard]] Result<std::string> generate_token(std::string_view key_id, std::string_view issuer_id,
                                                 std::string_view p8_text, std::chrono::system_clock::time_point now);

// The same, issued at the current time of the system clock.
[[nodiscard]] Result<std::string> generate_token(std::string_view key_id, std::string_view issuer_id,
                                                 std::string_view p8_text);

}  // namespace tollimerra::jwt
