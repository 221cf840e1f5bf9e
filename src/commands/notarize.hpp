#pragma once

#include <memory>

#include "commands/command_body.hpp"
#include "services/keychain.hpp"
#include "services/notary_access.hpp"
#include "services/zip.hpp"

namespace tollimerra {

// submit_for_notarization, check_status, get_history, get_log.
[[nodiscard]] NamedBodies notarize_commands(const std::shared_ptr<CredentialStore>& store, NotaryAccess notary,
                                            std::shared_ptr<const zip::Packager> packager);

}  // namespace tollimerra
