#pragma once

#include <memory>

#include "commands/command_body.hpp"
#include "platform/process.hpp"
#include "services/signing/signing_identities.hpp"

namespace tollimerra {

// import_signing_identity, signing_identities, delete_signing_identity and
// list_signing_identities. The key and the certificates of an identity never
// leave the core: the commands answer summaries only.
//
// list_signing_identities answers what `security find-identity` lists where
// the system has `security`, and otherwise the names of the Developer ID
// Application identities among `identities`.
[[nodiscard]] NamedBodies signing_identity_commands(const std::shared_ptr<signing::SigningIdentities>& identities,
                                                    const std::shared_ptr<ProcessRunner>& processes);

}  // namespace tollimerra
