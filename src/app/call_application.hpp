#pragma once

#include <string>
#include <vector>

#include "commands/command_services.hpp"

namespace tollimerra {

// Runs `tollimerra call COMMAND [ARGS]` on the process's services and its
// standard streams: the command table's command, answered as JSON; the
// answer is the exit status.
[[nodiscard]] int run_call_application(const std::vector<std::string>& call_arguments, const CommandServices& services);

}  // namespace tollimerra
