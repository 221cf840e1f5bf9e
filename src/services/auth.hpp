#pragma once

#include <string>

#include "core/result.hpp"
#include "services/keychain.hpp"

namespace tollimerra {

// A freshly minted token for the key given through the environment, when
// the store has one (the keychain is then not read), else for the key the
// store marks as active. Fails with
// "No active credential. Please set an active API key first." when none is,
// and otherwise with the store's or the token minting's text unchanged.
[[nodiscard]] Result<std::string> get_active_token(CredentialStore& store);

}  // namespace tollimerra
