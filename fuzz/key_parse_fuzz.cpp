// Private key text as a user pastes it, and the keychain's stored documents.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/credentials/credential_document.hpp"
#include "services/crypto/es256.hpp"
#include "services/crypto/jwt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto key = es256::parse_private_key(text)) {
    const std::string_view message = "header.claims";
    (void)es256::sign(*key, crypto::bytes_of(message));
  }
  if (auto token = jwt::generate_token("KEY", "issuer", text)) {
    if (token->empty()) __builtin_trap();
  } else if (token.error().text.find("-----BEGIN") != std::string::npos &&
             text.find("-----BEGIN") != std::string::npos) {
    // An error text never quotes the key.
    __builtin_trap();
  }
  (void)parse_stored_credentials(text);
  (void)parse_legacy_credential_store(text);
  return 0;
}
