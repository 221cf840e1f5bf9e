#pragma once

#include "core/context.hpp"

namespace tollimerra {

// The back ends of this platform, as both programs (the command line and the
// window) give them to the command bodies.
[[nodiscard]] CoreContext platform_context();

}  // namespace tollimerra
