#pragma once

#include <string>
#include <vector>

namespace tollimerra {

// `tollimerra` with no arguments, or with a file to open: runs the window
// program, which is built beside this one (or installed in
// PREFIX/libexec/tollimerra), in place of this process, so that the command
// line never loads the window toolkit. `opened_files` (absolute paths or
// file:// addresses) are handed to it. Answers only when the window program
// could not be started, after saying why on standard error; the answer is
// then a non-zero status.
int start_window_program(const std::vector<std::string>& opened_files);

}  // namespace tollimerra
