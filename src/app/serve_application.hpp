#pragma once

#include <string>
#include <vector>

#include "commands/command_services.hpp"

namespace tollimerra {

// `tollimerra serve [--port N]`: serves the UI and the command table to a
// browser on 127.0.0.1 until the process is stopped. Prints the address to
// open, with the per-start token, on standard output. The commands' progress
// reaches the pages through the server's event stream. Files a page sends
// to be notarized are kept in a private folder that is removed when the
// server ends or is stopped.
int run_serve_application(const std::vector<std::string>& arguments, CommandServices services);

}  // namespace tollimerra
