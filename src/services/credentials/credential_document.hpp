#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "models/credential.hpp"

namespace tollimerra {

// The metadata document: every key's public fields in listing order and the
// active key.
struct StoredCredentials {
  std::vector<Credential> credentials;
  std::optional<std::string> active_key_id;

  bool operator==(const StoredCredentials&) const = default;
};

// One key of the older single-item layout, private key text included.
struct LegacyStoredCredential {
  std::string key_id;
  std::string issuer_id;
  std::string label;
  std::string p8_content;
};

struct LegacyCredentialStore {
  std::vector<LegacyStoredCredential> credentials;
  std::optional<std::string> active_key_id;
};

// Errors are the JSON reader's or writer's own descriptions; callers add the
// prefix that names the document.
[[nodiscard]] Result<StoredCredentials> parse_stored_credentials(const std::string& text);
[[nodiscard]] Result<std::string> serialize_stored_credentials(const StoredCredentials& store);
// The description never quotes the document: it holds private keys.
[[nodiscard]] Result<LegacyCredentialStore> parse_legacy_credential_store(const std::string& text);

}  // namespace tollimerra
