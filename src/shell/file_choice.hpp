#pragma once

#include <string>
#include <string_view>

namespace tollimerra {

// An application bundle is a folder that the Mac shows as one file. File
// dialogs elsewhere open such a folder instead of choosing it, so an item
// chosen inside a bundle stands for the outermost bundle around it.
[[nodiscard]] std::string chosen_item(std::string_view absolute_path);

}  // namespace tollimerra
