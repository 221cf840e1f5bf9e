#pragma once

#include <string_view>

namespace tollimerra {

// The environment variables whose value may be a secret, by design or by a
// common mistake. Every such variable is named here, so that each new one is
// written with this rule in view: no error or warning ever quotes the value
// of one of them. A value is quoted only once it is known to be what the
// variable is meant to hold (a path, an identifier), which looks_like_key_text
// decides for the key variables.
//
// TOLLIMERRA_API_KEY holds the path of the .p8 file, but users of other
// tools put the key text itself in it; the key id and the issuer are no
// secrets, yet the key text ends up in them when the variables are mixed up.
inline constexpr std::string_view api_key_variable = "TOLLIMERRA_API_KEY";
inline constexpr std::string_view api_key_id_variable = "TOLLIMERRA_API_KEY_ID";
inline constexpr std::string_view api_issuer_variable = "TOLLIMERRA_API_ISSUER";

// TOLLIMERRA_SIGN_P12 holds the path of a .p12 file, but CI secret stores
// hand certificates around as base64 text, which ends up in it; the
// password is a secret by design and is never quoted at all.
inline constexpr std::string_view sign_p12_variable = "TOLLIMERRA_SIGN_P12";
inline constexpr std::string_view sign_p12_password_variable = "TOLLIMERRA_SIGN_P12_PASSWORD";

// Whether `value` looks like the text of a key rather than a path or an
// identifier: it has a line break or another control character, a PEM
// "-----BEGIN"/"-----END" marker, the base64 of a PEM file or of an App Store
// Connect key's body, or is longer than any path the system takes.
[[nodiscard]] bool looks_like_key_text(std::string_view value);

// Whether `value` looks like the content of a .p12 file rather than its
// path: key text as above, or a long run of base64 with nothing else in it.
[[nodiscard]] bool looks_like_p12_content(std::string_view value);

}  // namespace tollimerra
