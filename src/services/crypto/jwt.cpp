#include "services/crypto/jwt.hpp"

#include "core/json.hpp"
#include "services/crypto/crypto.hpp"
#include "services/crypto/es256.hpp"

namespace tollimerra::jwt {
namespace {

// Identifiers arrive as text from JSON and are valid UTF-8; should one not
// be, its bad bytes become U+FFFD instead of failing the whole token.
std::string encode_segment(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return crypto::base64url_encode(crypto::bytes_of(text));
}

}  // namespace

Result<std::string> generate_token(std::string_view key_id, std::string_view issuer_id, std::string_view p8_text,
                                   std::chrono::system_clock::time_point now) {
  const auto issued_at = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  const auto expires_at = issued_at + token_lifetime;

  // Key order is part of the contract: ordered JSON keeps insertion order.
  Json claims = Json::object();
  claims["iss"] = std::string(issuer_id);
  claims["iat"] = issued_at.count();
  claims["exp"] = expires_at.count();
  claims["aud"] = std::string(token_audience);
  Json header = Json::object();
  header["typ"] = "JWT";
  header["alg"] = "ES256";
  header["kid"] = std::string(key_id);

  auto key = es256::parse_private_key(p8_text);
  if (!key) return failure("Failed to parse .p8 key: ", key.error());

  std::string token = encode_segment(header) + "." + encode_segment(claims);
  const auto signature = es256::sign(*key, crypto::bytes_of(token));
  if (!signature) return failure("Failed to generate JWT: ", signature.error());
  token += ".";
  token += crypto::base64url_encode(*signature);
  return token;
}

Result<std::string> generate_token(std::string_view key_id, std::string_view issuer_id, std::string_view p8_text) {
  return generate_token(key_id, issuer_id, p8_text, std::chrono::system_clock::now());
}

}  // namespace tollimerra::jwt
