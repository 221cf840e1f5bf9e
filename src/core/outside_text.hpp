#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tollimerra {

// The most of an outside party's text (an error body, a service's message)
// that an error text carries.
inline constexpr std::size_t outside_text_limit = 4096;

// Bytes from outside made fit for an error text: decoded as UTF-8 (bad
// sequences become U+FFFD), control characters other than line feed and tab
// replaced by U+FFFD so that no terminal escape sequence gets through, and
// cut at `limit` bytes on a character boundary, "..." marking the cut.
[[nodiscard]] std::string outside_text(std::string_view bytes, std::size_t limit = outside_text_limit);

}  // namespace tollimerra
