/*
 * Mints a token from the environment's key when the store holds one, and otherwise goes from the
 * active id to its metadata and on to its private key, stopping at the first failure.
 */
#include "services/auth.hpp"

#include "core/wipe.hpp"
#include "services/environment_key.hpp"
#include "services/jwt.hpp"

namespace tollimerra {

Result<std::string> get_active_token(CredentialStore& store) {
  if (const auto& environment_key = store.environment_key()) return environment_key_token(*environment_key);
  auto stored = store.load_store();
  if (!stored) return failure(stored.error());
  const std::optional<std::string>& active_key_id = stored->active_key_id;
  if (!active_key_id) return failure("No active credential. Please set an active API key first.");
  auto credential = store.get_credential(*active_key_id);
  if (!credential) return failure(credential.error());
  auto p8_content = store.get_p8_content(credential->key_id);
  if (!p8_content) return failure(p8_content.error());
  // Declared after the key text it refers to, so it is destroyed before that string and after the
  // token has been made.
  WipeOnExit wipe_key(*p8_content);
  return jwt::generate_token(credential->key_id, credential->issuer_id, *p8_content);
}

}  // namespace tollimerra
