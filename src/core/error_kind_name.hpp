#pragma once

#include <string_view>

#include "core/result.hpp"

namespace tollimerra {

// The kind's name as scripts read it in the verbs' JSON failures: the
// enumerator's own spelling ("NotFound", "HttpStatus"). Names are never
// changed once given, so a script may decide on them.
[[nodiscard]] std::string_view error_kind_name(ErrorKind kind);

}  // namespace tollimerra
