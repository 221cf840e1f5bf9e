#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "services/crypto/jwt.hpp"
#include "support/test_keys.hpp"

namespace tollimerra::jwt {
namespace {

using testing::base64url_decode;
using testing::base64url_decode_text;
using testing::generate_key;
using testing::KeyKind;

std::chrono::system_clock::time_point at_millis(std::int64_t millis) {
  return std::chrono::system_clock::time_point{std::chrono::milliseconds{millis}};
}

struct DecodedToken {
  std::string header_json;
  std::string claims_json;
  std::string signing_input;
  std::vector<std::uint8_t> signature;
};

DecodedToken decode(const std::string& token) {
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  EXPECT_NE(second, std::string::npos) << token;
  EXPECT_EQ(token.find('.', second + 1), std::string::npos) << token;
  return {base64url_decode_text(token.substr(0, first)),
          base64url_decode_text(token.substr(first + 1, second - first - 1)), token.substr(0, second),
          base64url_decode(token.substr(second + 1))};
}

class TokenTest : public ::testing::Test {
 protected:
  testing::Key key_ = generate_key(KeyKind::P256);
  std::string p8_ = testing::pkcs8_pem(key_);
};

TEST_F(TokenTest, HeaderAndClaimsAreExactlyTheContract) {
  // 2024-01-31T12:00:00.900Z
  const auto token =
      generate_token("2X9R4HXF34", "57246542-96fe-1a63-e053-0824d011072a", p8_, at_millis(1706702400900));
  ASSERT_TRUE(token.has_value()) << token.error();
  const DecodedToken decoded = decode(*token);
  // The decoded bytes show key order, value types and the absence of any
  // other member at once.
  EXPECT_EQ(decoded.header_json, R"({"typ":"JWT","alg":"ES256","kid":"2X9R4HXF34"})");
  EXPECT_EQ(decoded.claims_json, R"({"iss":"57246542-96fe-1a63-e053-0824d011072a","iat":1706702400,"exp":1706703600,)"
                                 R"("aud":"appstoreconnect-v1"})");
  EXPECT_EQ(decoded.signature.size(), 64U);
  EXPECT_EQ(token->find('='), std::string::npos) << "no padding anywhere";
}

TEST_F(TokenTest, IssueTimeIsWholeSecondsRoundedDown) {
  const struct {
    std::int64_t millis;
    std::int64_t issued_at;
  } cases[] = {
      {1706702400900, 1706702400}, {1706702400000, 1706702400}, {1706702399999, 1706702399}, {0, 0}, {-500, -1},
  };
  for (const auto& entry : cases) {
    const auto token = generate_token("K", "I", p8_, at_millis(entry.millis));
    ASSERT_TRUE(token.has_value()) << token.error();
    const auto claims = Json::parse(decode(*token).claims_json);
    EXPECT_EQ(claims.at("iat").get<std::int64_t>(), entry.issued_at) << entry.millis;
    EXPECT_EQ(claims.at("exp").get<std::int64_t>() - claims.at("iat").get<std::int64_t>(), 1200) << entry.millis;
  }
}

TEST_F(TokenTest, WithoutAClockItReadsTheSystemClock) {
  using std::chrono::system_clock;
  const auto before = std::chrono::floor<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
  const auto token = generate_token("K", "I", p8_);
  const auto after = std::chrono::floor<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(token.has_value()) << token.error();
  const auto issued_at = Json::parse(decode(*token).claims_json).at("iat").get<std::int64_t>();
  EXPECT_GE(issued_at, before);
  EXPECT_LE(issued_at, after);
}

TEST_F(TokenTest, IdentifiersAreUsedUnchanged) {
  const std::string key_id = " K\"\\\u00e9y/1 ";
  const std::string issuer_id = "\tissuer\n";
  const auto token = generate_token(key_id, issuer_id, p8_, at_millis(0));
  ASSERT_TRUE(token.has_value()) << token.error();
  const DecodedToken decoded = decode(*token);
  EXPECT_EQ(Json::parse(decoded.header_json).at("kid"), key_id);
  EXPECT_EQ(Json::parse(decoded.claims_json).at("iss"), issuer_id);
}

// Roughly one signature in 128 has an r or s below 2^248, which DER writes
// shorter and JWS must pad back to 32 bytes. Minting until both kinds have
// turned up makes sure the padding is exercised, not just likely.
TEST_F(TokenTest, EverySignatureVerifiesIncludingShortHalves) {
  bool short_r = false;
  bool short_s = false;
  int minted = 0;
  for (; minted < 200 || !(short_r && short_s); ++minted) {
    ASSERT_LT(minted, 20'000) << "no short r and s turned up";
    const auto token = generate_token("K", "I", p8_, at_millis(1706702400000 + minted));
    ASSERT_TRUE(token.has_value()) << token.error();
    const DecodedToken decoded = decode(*token);
    ASSERT_TRUE(testing::verify_es256(key_, decoded.signing_input, decoded.signature)) << *token;
    short_r = short_r || decoded.signature.at(0) == 0;
    short_s = short_s || decoded.signature.at(32) == 0;
  }
}

TEST_F(TokenTest, AnotherKeyDoesNotVerify) {
  const auto token = generate_token("K", "I", p8_, at_millis(0));
  ASSERT_TRUE(token.has_value()) << token.error();
  const DecodedToken decoded = decode(*token);
  EXPECT_FALSE(testing::verify_es256(generate_key(KeyKind::P256), decoded.signing_input, decoded.signature));
}

// The base64 lines of a PEM text: any of them in an error text would leak
// part of the key.
std::vector<std::string> body_lines(const std::string& pem) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < pem.size()) {
    std::size_t end = pem.find('\n', start);
    if (end == std::string::npos) end = pem.size();
    const std::string line = pem.substr(start, end - start);
    if (line.size() >= 16 && !line.starts_with("-----")) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(TokenKeyParsing, AnythingButAPkcs8EllipticCurveKeyFailsToParse) {
  const auto p256 = generate_key(KeyKind::P256);
  const std::string pkcs8 = testing::pkcs8_pem(p256);
  // A whole base64 line is 48 bytes of DER; dropping the last one before the
  // end line cuts the key short without breaking the base64.
  const std::size_t last_line = pkcs8.rfind('\n', pkcs8.rfind("-----END") - 2);
  const std::string truncated = pkcs8.substr(0, pkcs8.rfind('\n', last_line - 1) + 1) + pkcs8.substr(last_line + 1);

  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty text", ""},
      {"no armour", "not a key at all"},
      {"empty armour", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n"},
      {"garbage inside the armour", "-----BEGIN PRIVATE KEY-----\n!!not*base64??\n-----END PRIVATE KEY-----\n"},
      {"base64 that is not DER", "-----BEGIN PRIVATE KEY-----\naGVsbG8gd29ybGQ=\n-----END PRIVATE KEY-----\n"},
      {"truncated key", truncated},
      {"RSA in PKCS#8", testing::pkcs8_pem(generate_key(KeyKind::Rsa2048))},
      {"Ed25519 in PKCS#8", testing::pkcs8_pem(generate_key(KeyKind::Ed25519))},
      {"EC PRIVATE KEY armour", testing::traditional_pem(p256)},
      {"encrypted PKCS#8", testing::encrypted_pkcs8_pem(p256)},
      {"public key", testing::public_key_pem(p256)},
  };
  const std::string prefix = "Failed to parse .p8 key: ";
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const auto token = generate_token("K", "I", entry.text, at_millis(0));
    ASSERT_FALSE(token.has_value());
    EXPECT_TRUE(token.error().text.starts_with(prefix)) << token.error().text;
    EXPECT_GT(token.error().text.size(), prefix.size()) << "a description follows the prefix";
    for (const auto& line : body_lines(entry.text)) EXPECT_EQ(token.error().text.find(line), std::string::npos);
  }
}

TEST(TokenKeyParsing, AKeyOnAnotherCurveParsesButCannotSign) {
  const std::string p384 = testing::pkcs8_pem(generate_key(KeyKind::P384));
  const auto token = generate_token("K", "I", p384, at_millis(0));
  ASSERT_FALSE(token.has_value());
  EXPECT_TRUE(token.error().text.starts_with("Failed to generate JWT: ")) << token.error().text;
  EXPECT_GT(token.error().text.size(), std::string("Failed to generate JWT: ").size());
  for (const auto& line : body_lines(p384)) EXPECT_EQ(token.error().text.find(line), std::string::npos);
}

TEST(TokenKeyParsing, TextAroundTheArmourIsIgnored) {
  const auto key = generate_key(KeyKind::P256);
  const auto token =
      generate_token("K", "I", "\xef\xbb\xbfkey file:\r\n" + testing::pkcs8_pem(key) + "\n\n", at_millis(0));
  ASSERT_TRUE(token.has_value()) << token.error();
  const DecodedToken decoded = decode(*token);
  EXPECT_TRUE(testing::verify_es256(key, decoded.signing_input, decoded.signature));
}

}  // namespace
}  // namespace tollimerra::jwt
