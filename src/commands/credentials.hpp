#pragma once

#include "commands/command_body.hpp"
#include "core/context.hpp"

namespace tollimerra {

// list_credentials, add_credential, add_credential_from_file,
// delete_credential, set_active_credential, test_credential.
[[nodiscard]] NamedBodies credential_commands(const CoreContext& context);

}  // namespace tollimerra
