#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "core/registry.hpp"

namespace tollimerra {

enum class CallExit : int { Success = 0, CommandFailed = 1, UsageError = 2 };

// `tollimerra call COMMAND [ARGS]`: ARGS is one JSON object, omitted means
// {} and "-" reads the object from `input`. The result goes to `output` as
// compact JSON, a command's error string unchanged to `errors`.
[[nodiscard]] CallExit run_call(const CommandRegistry& registry, const std::vector<std::string>& arguments,
                                std::istream& input, std::ostream& output, std::ostream& errors);

}  // namespace tollimerra
