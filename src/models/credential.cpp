/*
 * Fills the caller's JSON value from a key record; each overload first resets it to an empty
 * object, so nothing it held before remains.
 */
#include "models/credential.hpp"

namespace tollimerra {

void to_json(Json& json, const Credential& credential) {
  json = Json::object();
  json["key_id"] = credential.key_id;
  json["issuer_id"] = credential.issuer_id;
  json["label"] = credential.label;
}

void to_json(Json& json, const CredentialSummary& summary) {
  json = Json::object();
  json["key_id"] = summary.key_id;
  json["issuer_id"] = summary.issuer_id;
  json["label"] = summary.label;
  json["is_active"] = summary.is_active;
}

}  // namespace tollimerra
