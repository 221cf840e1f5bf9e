#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tollimerra {

// `tollimerra FILE`, as a file manager's "Open with" runs it: the file the
// window should open, when the command line (after the program's name) is
// one argument that is a file:// address or names a file that exists and
// is not an option. A path comes back absolute, so that a window started
// elsewhere, or one already running, finds the same file; an address comes
// back as it is. Anything else is not a file to open (a mistyped verb stays
// a usage error).
[[nodiscard]] std::optional<std::string> file_to_open(const std::vector<std::string>& arguments);

}  // namespace tollimerra
