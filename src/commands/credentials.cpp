#include "commands/credentials.hpp"

#include <utility>

#include "core/utf8.hpp"
#include "core/wipe.hpp"
#include "platform/regular_file.hpp"
#include "services/credentials/credential_store.hpp"
#include "services/crypto/jwt.hpp"

namespace tollimerra {
namespace {

struct ConnectionTestResult {
  bool connected;
  std::string message;
};

Json to_json(const ConnectionTestResult& result) {
  Json object = Json::object();
  object["connected"] = result.connected;
  object["message"] = result.message;
  return object;
}

Status add_key_text(CredentialStore& store, std::string key_text, const Arguments& arguments) {
  WipeOnExit wipe_given(key_text);
  std::string p8_content(trim_unicode_whitespace(key_text));
  WipeOnExit wipe_key(p8_content);
  if (p8_content.empty()) return failure("Invalid .p8 file: content is empty");
  const std::string key_id = arguments.string("keyId");
  const std::string issuer_id = arguments.string("issuerId");
  // Minting a token is the only check of the key: it proves the text is a
  // usable private key. The token itself is not needed.
  if (auto token = jwt::generate_token(key_id, issuer_id, p8_content); !token) {
    return failure(token.error());
  }
  return store.store_credential(Credential{key_id, issuer_id, arguments.string("label")}, p8_content);
}

Status add_credential(CredentialStore& store, const Arguments& arguments) {
  return add_key_text(store, arguments.string("p8Content"), arguments);
}

// The key text is read here, in the core, so that it never passes through
// the page that chose the file. Failure texts name the path, never the text.
Result<std::string> read_key_file(const std::string& path) {
  // Opened without waiting and read only when it is a regular file: a FIFO
  // or a device named here fails at once instead of blocking or being read
  // forever.
  auto text = read_regular_file(path, FinalLink::Follow, jwt::largest_key_file, "too large for a .p8 key file");
  if (!text) return failure("Failed to read .p8 file " + path + ": ", text.error());
  return text;
}

Status add_credential_from_file(CredentialStore& store, const Arguments& arguments) {
  auto text = read_key_file(arguments.string("p8Path"));
  if (!text) return failure(text.error());
  return add_key_text(store, std::move(*text), arguments);
}

Status set_active_credential(CredentialStore& store, const std::string& key_id) {
  if (auto credential = store.get_credential(key_id); !credential) return failure(credential.error());
  return store.set_active(key_id);
}

Result<ConnectionTestResult> test_credential(CredentialStore& store, const NotaryAccess& notary,
                                             const std::string& key_id) {
  // The key the environment names is tested from its file, as every command
  // would use it; the keychain may not hold it at all.
  if (const auto& environment = store.environment_key(); environment && environment->key_id == key_id) {
    auto token = environment_key_token(*environment);
    if (!token) return failure(token.error());
    auto checked = notary.client().health_check(*token);
    if (!checked) return ConnectionTestResult{false, checked.error().text};
    return ConnectionTestResult{true, *checked};
  }
  auto credential = store.get_credential(key_id);
  if (!credential) return failure(credential.error());
  auto p8_content = store.get_p8_content(key_id);
  if (!p8_content) return failure(p8_content.error());
  WipeOnExit wipe_key(*p8_content);
  auto token = jwt::generate_token(credential->key_id, credential->issuer_id, *p8_content);
  if (!token) return failure(token.error());
  // From here on every outcome is an answer, not a command failure.
  auto checked = notary.client().health_check(*token);
  if (!checked) return ConnectionTestResult{false, checked.error().text};
  return ConnectionTestResult{true, *checked};
}

// The key the environment names, which every command uses in place of the
// keychain's active key; null when the environment names none. Only its
// identifiers are answered, never the file's contents.
Json environment_credential(const CredentialStore& store) {
  const std::optional<EnvironmentKey>& key = store.environment_key();
  if (!key) return Json(nullptr);
  Json object = Json::object();
  object["key_id"] = key->key_id;
  object["issuer_id"] = key->issuer_id;
  object["source"] = "environment";
  return object;
}

}  // namespace

NamedBodies credential_commands(const std::shared_ptr<CredentialStore>& store, NotaryAccess notary) {
  return {
      {"list_credentials", [store](const Arguments&) { return answer(store->list_credentials()); }},
      {"add_credential", [store](const Arguments& arguments) { return answer(add_credential(*store, arguments)); }},
      {"add_credential_from_file",
       [store](const Arguments& arguments) { return answer(add_credential_from_file(*store, arguments)); }},
      {"delete_credential",
       [store](const Arguments& arguments) { return answer(store->delete_credential(arguments.string("keyId"))); }},
      {"set_active_credential",
       [store](const Arguments& arguments) {
         return answer(set_active_credential(*store, arguments.string("keyId")));
       }},
      {"test_credential",
       [store, notary = std::move(notary)](const Arguments& arguments) -> Result<Json> {
         auto result = test_credential(*store, notary, arguments.string("keyId"));
         if (!result) return failure(result.error());
         return to_json(*result);
       }},
      {"environment_credential", [store](const Arguments&) -> Result<Json> { return environment_credential(*store); }},
  };
}

}  // namespace tollimerra
