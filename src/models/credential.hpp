#pragma once

#include <string>

#include "core/json.hpp"

namespace tollimerra {

// An App Store Connect API key as the user knows it; never its key material.
struct Credential {
  std::string key_id;
  std::string issuer_id;
  std::string label;

  bool operator==(const Credential&) const = default;
};

// One line of the key list shown to the user.
struct CredentialSummary {
  std::string key_id;
  std::string issuer_id;
  std::string label;
  bool is_active = false;

  bool operator==(const CredentialSummary&) const = default;
};

// JSON records with exactly these keys, in this order. Found by the JSON
// library, so `Json(summary)` and `Json(std::vector<CredentialSummary>)` work.
void to_json(Json& json, const Credential& credential);
void to_json(Json& json, const CredentialSummary& summary);

}  // namespace tollimerra
