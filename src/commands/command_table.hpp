#pragma once

#include <vector>

#include "core/context.hpp"
#include "core/registry.hpp"

namespace tollimerra {

// The fourteen commands of the core, by their exact names.
[[nodiscard]] std::vector<Command> make_command_table(const CoreContext& context);

}  // namespace tollimerra
