#pragma once

#include <string>

#include "core/result.hpp"
#include "services/credentials/credential_store.hpp"

namespace tollimerra {

// "No active credential. Please set an active API key first, or name one
// with TOLLIMERRA_API_KEY (the .p8 file's path), TOLLIMERRA_API_KEY_ID and
// TOLLIMERRA_API_ISSUER."
[[nodiscard]] std::string no_active_key_text();
// "No API key: name one with TOLLIMERRA_API_KEY (…), … or add one to the
// keychain (the keychain could not be reached: REASON)", on one line.
[[nodiscard]] std::string unreachable_keychain_text(const std::string& reason);

// A freshly minted token for the key given through the environment, when
// the store has one (the keychain is then not read), else for the key the
// store marks as active. Fails with no_active_key_text() when none is, with
// unreachable_keychain_text() when the keychain cannot be reached at all,
// and otherwise with the store's or the token minting's text unchanged.
[[nodiscard]] Result<std::string> get_active_token(CredentialStore& store);

}  // namespace tollimerra
