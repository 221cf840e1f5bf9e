#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// The kind named as kind_name() names it ("application", "installer").
[[nodiscard]] std::optional<IdentityKind> kind_from_name(std::string_view name);

// An identity as the commands answer it and the keychain's list keeps it:
// {"identity", "kind", "teamId", "sha1", "notAfter"}, the kind as
// kind_name() writes it.
[[nodiscard]] Json to_json(const IdentitySummary& summary);

// The list of identities in the keychain, the text of its item. Failures
// are the reader's descriptions of what is wrong, without the document.
[[nodiscard]] Result<std::vector<IdentitySummary>> parse_identity_list(std::string_view text);
[[nodiscard]] std::string serialize_identity_list(const std::vector<IdentitySummary>& summaries);

// One identity's key and certificates as the text of its own keychain item:
// the private key's PKCS #8 PEM block, then one CERTIFICATE block per
// certificate in the identity's order, the form `openssl` reads as well.
[[nodiscard]] Result<std::string> identity_item_text(const SigningIdentity& identity);

// The key and certificates of an item written by identity_item_text, the
// summary made afresh from the leaf certificate. Fails Malformed, naming
// what is wrong and never quoting the text.
[[nodiscard]] Result<SigningIdentity> parse_identity_item(std::string_view text);

}  // namespace tollimerra::signing
