#pragma once

#include <string>
#include <string_view>

namespace tollimerra {

// `text` as exactly one segment of a URL path: every byte but ASCII letters,
// digits, "-", ".", "_" and "~" percent-encoded, "/" included, and the dot
// segments "." and ".." written as "%2E" and "%2E%2E", so that a value from
// outside can never move the request to another path.
[[nodiscard]] std::string path_segment(std::string_view text);

}  // namespace tollimerra
