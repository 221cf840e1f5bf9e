#include "services/credentials/active_key_id.hpp"

namespace tollimerra {

std::string active_key_id(CredentialStore& store) {
  if (const auto& environment_key = store.environment_key()) return environment_key->key_id;
  auto stored = store.load_store();
  if (!stored || !stored->active_key_id) return {};
  return *stored->active_key_id;
}

}  // namespace tollimerra
