#include "services/credentials/auth.hpp"

#include "core/wipe.hpp"
#include "services/credentials/environment_key.hpp"
#include "services/crypto/jwt.hpp"

namespace tollimerra {
namespace {

// Both ways of giving a key, for the texts that say there is none: a CI
// runner has no keychain, and its user needs to hear of the variables.
std::string key_variables() {
  return std::string(api_key_variable) + " (the .p8 file's path), " + std::string(api_key_id_variable) + " and " +
         std::string(api_issuer_variable);
}

}  // namespace

std::string no_active_key_text() {
  return "No active credential. Please set an active API key first, or name one with " + key_variables() + ".";
}

std::string unreachable_keychain_text(const std::string& reason) {
  return "No API key: name one with " + key_variables() +
         ", or add one to the keychain (the keychain could not be reached: " + reason + ")";
}

Result<std::string> get_active_token(CredentialStore& store) {
  if (const auto& environment_key = store.environment_key()) return environment_key_token(*environment_key);
  auto stored = store.load_store();
  if (!stored) {
    // Asked only once reading failed, so that a working keychain costs
    // nothing more; an unreachable one is a machine without a desktop
    // session, where the key was meant to come from the variables.
    if (auto reached = store.reach_keychain(); !reached) {
      return failure(ErrorKind::Unavailable, unreachable_keychain_text(reached.error().text));
    }
    return failure(stored.error());
  }
  const std::optional<std::string>& active_key_id = stored->active_key_id;
  if (!active_key_id) return failure(ErrorKind::NotFound, no_active_key_text());
  auto credential = store.get_credential(*active_key_id);
  if (!credential) return failure(credential.error());
  auto p8_content = store.get_p8_content(credential->key_id);
  if (!p8_content) return failure(p8_content.error());
  WipeOnExit wipe_key(*p8_content);
  return jwt::generate_token(credential->key_id, credential->issuer_id, *p8_content);
}

}  // namespace tollimerra
