#pragma once

#include <string_view>

namespace tollimerra {

// Gives this process the name that process lists and `pkill` go by (the
// system otherwise takes the executable file's name).
void name_this_process(std::string_view name);

}  // namespace tollimerra
