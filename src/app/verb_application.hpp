#pragma once

#include "cli/verb_arguments.hpp"
#include "commands/command_services.hpp"

namespace tollimerra {

// Runs one verb of the command line on the process's services (and their
// clock) and the process's standard streams; answers the exit status.
[[nodiscard]] int run_verb_application(const VerbRequest& request, CommandServices services);

}  // namespace tollimerra
