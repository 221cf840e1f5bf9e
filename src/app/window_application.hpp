#pragma once

#include <vector>

#include "core/registry.hpp"

namespace tollimerra {

// Opens the application window and runs it until it closes; then ends the
// process at once with the loop's status, abandoning commands still running.
// A window that cannot start is reported on standard error; the answer is
// then a non-zero status.
int run_window_application(std::vector<Command> commands);

}  // namespace tollimerra
