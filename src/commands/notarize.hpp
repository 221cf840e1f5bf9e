#pragma once

#include "commands/command_body.hpp"
#include "core/context.hpp"

namespace tollimerra {

// submit_for_notarization, check_status, get_history, get_log.
[[nodiscard]] NamedBodies notarize_commands(const CoreContext& context);

}  // namespace tollimerra
