#pragma once

#include <string>
#include <string_view>

namespace tollimerra {

// The manual page tollimerra(1) in roff, made from the same text as
// `tollimerra --help` and `tollimerra VERB --help`, so the two never say
// different things. `program_forms` is the program's own usage (its lines
// "  FORM  explanation" after a "usage:" line); `version` goes in the footer.
[[nodiscard]] std::string manual_page(std::string_view program_forms, std::string_view version);

}  // namespace tollimerra
