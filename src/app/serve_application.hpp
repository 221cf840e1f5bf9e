#pragma once

#include <string>
#include <vector>

#include "core/registry.hpp"

namespace tollimerra {

// `tollimerra serve [--port N]`: serves the UI and the command table to a
// browser on 127.0.0.1 until the process is stopped. Prints the address to
// open, with the per-start token, on standard output.
int run_serve_application(const std::vector<std::string>& arguments, std::vector<Command> commands);

}  // namespace tollimerra
