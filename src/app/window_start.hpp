#pragma once

namespace tollimerra {

// `tollimerra` with no arguments: runs the window program, which is
// installed beside this one, in place of this process, so that the command
// line never loads the window toolkit. Answers only when the window program
// could not be started, after saying why on standard error; the answer is
// then a non-zero status.
int start_window_program();

}  // namespace tollimerra
