#pragma once

#include <string>

#include "core/result.hpp"

namespace tollimerra {

// Shows the item at an absolute path selected in its folder in the desktop's
// file manager, or at least opens that folder. Blocks until the request is
// handed over, so callers run it off the main thread.
[[nodiscard]] Status reveal_in_file_manager(const std::string& path);

}  // namespace tollimerra
