#pragma once

#include "commands/command_body.hpp"
#include "services/credentials/credential_store.hpp"
#include "services/notary/notary_access.hpp"

namespace tollimerra {

// list_credentials, add_credential, add_credential_from_file,
// delete_credential, set_active_credential, test_credential,
// environment_credential.
[[nodiscard]] NamedBodies credential_commands(const std::shared_ptr<CredentialStore>& store, NotaryAccess notary);

}  // namespace tollimerra
