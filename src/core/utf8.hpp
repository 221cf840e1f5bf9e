#pragma once

#include <string>
#include <string_view>

namespace tollimerra {

// Decodes bytes as UTF-8, replacing every ill-formed sequence by U+FFFD.
// Each maximal subpart of an ill-formed sequence becomes one replacement
// character, so the output is the same as other conforming decoders give.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// Drops Unicode white space (the White_Space property: tabs, line ends,
// spaces, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) at both ends. The text must be valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace tollimerra
