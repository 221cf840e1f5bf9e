/*
 * Converts credential documents between JSON text and structs. Both parsers use the bounded reader
 * and then take the required members with at() and get(); the JSON exceptions these throw are
 * caught here and turned into failures. One entry with a missing or mistyped field therefore fails
 * the whole document instead of being skipped.
 */
#include "services/credentials/credential_document.hpp"

#include "core/bounded_json.hpp"
#include "core/json.hpp"

namespace tollimerra {
namespace {

// A missing member and an explicit null both give nullopt, so the null that
// serialize_stored_credentials() writes reads back as no active key. A value that is not a string
// throws, and the calling parser's catch turns that into a failure.
std::optional<std::string> optional_string(const Json& document, const char* key) {
  auto found = document.find(key);
  if (found == document.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

// The reader's syntax errors end with "; last read: '...'", an echo of the
// text around the fault, which in the legacy document may be a private key.
std::string without_echo(std::string description) {
  // For example, "syntax error; last read: 'abc'" is cut to "syntax error"; a description without
  // the marker passes through unchanged.
  const auto echo = description.find("; last read: ");
  if (echo != std::string::npos) description.erase(echo);
  return description;
}

}  // namespace

Result<StoredCredentials> parse_stored_credentials(const std::string& text) {
  try {
    auto parsed = bounded_json::parse_ordered(text, bounded_json::RepeatedMembers::KeepLast);
    if (!parsed) return failure(parsed.error().kind, without_echo(parsed.error().text));
    const Json& document = *parsed;
    StoredCredentials store;
    // Asking for a vector makes a value that is not an array throw; ranging over a JSON object
    // directly would visit its member values instead.
    for (const Json& entry : document.at("credentials").get<std::vector<Json>>()) {
      store.credentials.push_back({
          .key_id = entry.at("key_id").get<std::string>(),
          .issuer_id = entry.at("issuer_id").get<std::string>(),
          .label = entry.at("label").get<std::string>(),
      });
    }
    store.active_key_id = optional_string(document, "active_key_id");
    return store;
  } catch (const Json::exception& error) {
    return failure(error.what());
  }
}

Result<std::string> serialize_stored_credentials(const StoredCredentials& store) {
  try {
    Json credentials = Json::array();
    for (const auto& entry : store.credentials) {
      credentials.push_back(Json{{"key_id", entry.key_id}, {"issuer_id", entry.issuer_id}, {"label", entry.label}});
    }
    Json document = Json::object();
    document["credentials"] = std::move(credentials);
    document["active_key_id"] = store.active_key_id ? Json(*store.active_key_id) : Json(nullptr);
    // dump() throws when a string is not valid UTF-8, so a label with broken bytes becomes a
    // failure and no text is produced.
    return document.dump();
  } catch (const Json::exception& error) {
    return failure(error.what());
  }
}

Result<LegacyCredentialStore> parse_legacy_credential_store(const std::string& text) {
  try {
    auto parsed = bounded_json::parse_ordered(text, bounded_json::RepeatedMembers::KeepLast);
    if (!parsed) return failure(parsed.error().kind, without_echo(parsed.error().text));
    const Json& document = *parsed;
    LegacyCredentialStore store;
    for (const Json& entry : document.at("credentials").get<std::vector<Json>>()) {
      store.credentials.push_back({
          .key_id = entry.at("key_id").get<std::string>(),
          .issuer_id = entry.at("issuer_id").get<std::string>(),
          .label = entry.at("label").get<std::string>(),
          .p8_content = entry.at("p8_content").get<std::string>(),
      });
    }
    store.active_key_id = optional_string(document, "active_key_id");
    return store;
  } catch (const Json::exception& error) {
    return failure(without_echo(error.what()));
  }
}

}  // namespace tollimerra
