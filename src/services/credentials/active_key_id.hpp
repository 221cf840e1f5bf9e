#pragma once

#include <string>

#include "services/credentials/credential_store.hpp"

namespace tollimerra {

// The id of the key requests are signed with: the environment's key when
// one is given, else the keychain's active key; empty when there is none or
// the keychain cannot be read (the token request says why).
[[nodiscard]] std::string active_key_id(CredentialStore& store);

}  // namespace tollimerra
