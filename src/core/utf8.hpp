#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tollimerra {

// Decodes bytes as UTF-8, replacing every ill-formed sequence by U+FFFD.
// Each maximal subpart of an ill-formed sequence becomes one replacement
// character, so the output is the same as other conforming decoders give.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// Unicode White_Space, by code point.
[[nodiscard]] bool is_unicode_whitespace(char32_t code_point);

// Both work on valid UTF-8 and treat every Unicode white-space character
// (line breaks included) as white space.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);
[[nodiscard]] std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// The longest prefix of valid UTF-8 `text` that has at most `max_bytes`
// bytes and does not end inside a character.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace tollimerra
