#pragma once

#include <string>
#include <vector>

#include "commands/command_services.hpp"

namespace tollimerra {

// Opens the application window and runs it until it closes; then ends the
// process at once with the loop's status, abandoning commands still running.
// The commands' progress goes to the page as it happens.
// `opened_files` (paths or file:// addresses) are chosen on the Notarize
// screen; when the window of another process is open, they go to it and
// this process ends.
// A window that cannot start is reported on standard error; the answer is
// then a non-zero status.
int run_window_application(CommandServices services, const std::vector<std::string>& opened_files);

}  // namespace tollimerra
