#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tollimerra::testing {

// The text of /proc/PID/maps: one line per mapping, the mapped file's path
// last.
[[nodiscard]] std::string process_maps(pid_t pid);

// The distinct files among `maps` that belong to the window toolkit: GTK,
// WebKitGTK and its JavaScript engine.
[[nodiscard]] std::vector<std::string> window_toolkit_files(const std::string& maps);

}  // namespace tollimerra::testing
