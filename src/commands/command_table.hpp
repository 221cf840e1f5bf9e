#pragma once

#include <vector>

#include "commands/command_services.hpp"
#include "core/registry.hpp"

namespace tollimerra {

// The commands of the core, by their exact names.
[[nodiscard]] std::vector<Command> make_command_table(const CommandServices& services);

}  // namespace tollimerra
