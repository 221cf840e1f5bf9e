#pragma once

#include "commands/command_services.hpp"

namespace tollimerra {

// Opens the application window and runs it until it closes; then ends the
// process at once with the loop's status, abandoning commands still running.
// The commands' progress goes to the page as it happens.
// A window that cannot start is reported on standard error; the answer is
// then a non-zero status.
int run_window_application(CommandServices services);

}  // namespace tollimerra
