/*
 * Asks for the environment's key first and reads the keychain when there is none; a failed read
 * and a missing active key both come out as an empty string.
 */
#include "services/credentials/active_key_id.hpp"

namespace tollimerra {

std::string active_key_id(CredentialStore& store) {
  const std::optional<std::string> environment_key_id =
      store.environment_key().transform([](const EnvironmentKey& key) { return key.key_id; });
  if (environment_key_id) return *environment_key_id;
  auto stored = store.load_store();
  if (!stored) return {};
  return stored->active_key_id.value_or("");
}

}  // namespace tollimerra
