// Our hashing, token signing and request signing checked against programs
// nobody here wrote: the aws4 and jose npm packages, the openssl command line
// and sha256sum.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "services/crypto/crypto.hpp"
#include "services/crypto/jwt.hpp"
#include "services/upload/s3_signing.hpp"
#include "support/child_process.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"

namespace tollimerra {
namespace {

using testing::run_child;
using testing::TempDirectory;

// Scripts are located from the source tree, not from the directory the test is started in.
std::string oracle(const char* name) { return std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/node/oracles/" + name; }

// Hands the input to the script as JSON on standard input and parses its standard output. A
// non-zero exit is recorded and gives an empty array; callers compare the sizes with ASSERT_EQ
// before they index, so they stop there.
Json run_node_oracle(const char* name, const Json& input) {
  const auto result = run_child({"node", oracle(name)}, input.dump());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error
                                   << "\n(the oracles need `npm ci` in tests/node; scripts/setup.sh runs it)";
  return result.exit_status == 0 ? Json::parse(result.standard_output) : Json::array();
}

TEST(SigV4Oracle, AuthorizationAgreesWithAws4) {
  const std::string hash_of_nothing = crypto::sha256_hex(std::string_view());
  const char* object_keys[] = {
      "plain/file.zip",
      "folder/My App.zip",
      "a+b/c~d_e.zip",
      "trailing/",
      "",
      "r\u00e9sum\u00e9/\u65e5\u672c.zip",
      "/leading//doubled",
      "odd/it's (v1)!*.zip",
      "100% sure&done=yes?.zip",
  };
  // In UTC these are 2024-05-24 12:34:56, the last millisecond of January 2024, the first of
  // February, and the leap day 2000-02-29 at 12:34:56.123. The middle pair lies one millisecond
  // apart but needs different dates in the signature.
  const std::int64_t clock_readings[] = {1716554096000, 1706745599999, 1706745600000, 951827696123};

  Json inputs = Json::array();
  for (std::size_t index = 0; index < std::size(object_keys); ++index) {
    // The index goes into the credentials, the bucket and the payload hash, so no two cases share
    // them. The clock readings repeat after four: case 4 uses reading 0 again.
    inputs.push_back({{"access_key_id", "ASIAEXAMPLE" + std::to_string(index)},
                      {"secret_access_key", "s3cr3t/Key+" + std::to_string(index * 7919)},
                      {"session_token", "FwoGZXIvYXdzE//////////wEaDEXAMPLE" + std::to_string(index) + "=="},
                      {"bucket", "notary-bucket-" + std::to_string(index)},
                      {"object_key", object_keys[index]},
                      {"payload_hash", crypto::sha256_hex(std::to_string(index) + hash_of_nothing)},
                      {"host_suffix", ".s3-accelerate.amazonaws.com"},
                      {"epoch_millis", clock_readings[index % std::size(clock_readings)]}});
  }
  const Json expected = run_node_oracle("aws4_sign.mjs", inputs);
  ASSERT_EQ(expected.size(), inputs.size());

  for (std::size_t index = 0; index < inputs.size(); ++index) {
    // Our signer takes its values from the same JSON that the oracle received, so both sides sign
    // the same input.
    const Json& input = inputs[index];
    SCOPED_TRACE(input.at("object_key").get<std::string>());
    const auto text = [&](const char* key) { return input.at(key).get<std::string>(); };
    const std::string access_key_id = text("access_key_id");
    const std::string secret = text("secret_access_key");
    const std::string session_token = text("session_token");
    const std::string bucket = text("bucket");
    const std::string object_key = text("object_key");
    const std::string payload_hash = text("payload_hash");
    const std::string host_suffix = text("host_suffix");
    const auto now =
        std::chrono::system_clock::time_point{std::chrono::milliseconds{input.at("epoch_millis").get<std::int64_t>()}};

    const auto signed_upload = s3::sign_upload({.access_key_id = access_key_id,
                                                .secret_access_key = secret,
                                                .session_token = session_token,
                                                .bucket = bucket,
                                                .object_key = object_key,
                                                .payload_hash = payload_hash,
                                                .host_suffix = host_suffix,
                                                .now = now});
    // The header holds the signature, so one differing byte in what was signed changes it. The
    // date and path are compared as well because the signature alone would not tell where the two
    // sides parted.
    EXPECT_EQ(signed_upload.authorization, expected[index].at("authorization").get<std::string>());
    EXPECT_EQ(signed_upload.amz_date, expected[index].at("amz_date").get<std::string>());
    // The second line of aws4's canonical request is the path it signed.
    const auto canonical_request = expected[index].at("canonical_request").get<std::string>();
    // The first line is the HTTP method. For "PUT\n/a\n" the path starts at 4, the next line feed
    // is at 6, and the length is 6 - 4 = 2.
    const std::size_t path_start = canonical_request.find('\n') + 1;
    EXPECT_EQ(signed_upload.canonical_uri,
              canonical_request.substr(path_start, canonical_request.find('\n', path_start) - path_start));
  }
}

// The short tokens are also in `tokens`; the second list only picks them out.
struct MintedTokens {
  std::vector<std::string> tokens;
  // Tokens whose r or s is below 2^248, so that DER wrote it short.
  std::vector<std::string> short_half_tokens;
};

// Mints at least 200 tokens and on until both a short r and a short s have
// turned up.
MintedTokens mint_tokens(const std::string& p8, const std::string& key_id, const std::string& issuer_id) {
  MintedTokens minted;
  bool short_r = false;
  bool short_s = false;
  const auto start = std::chrono::system_clock::now();
  // A leading zero byte turns up in about one of 256 values, so 200 tokens often lack one of the
  // two kinds and the loop goes on. The limit of 20,000 keeps it from running forever if a short
  // half never appears.
  while (minted.tokens.size() < 200 || !(short_r && short_s)) {
    if (minted.tokens.size() >= 20'000) {
      ADD_FAILURE() << "no short r and s turned up";
      break;
    }
    // Token number n is dated n seconds after the start, so each token has different claims to
    // sign.
    const auto token = jwt::generate_token(key_id, issuer_id, p8, start + std::chrono::seconds(minted.tokens.size()));
    if (!token) {
      ADD_FAILURE() << token.error();
      break;
    }
    // The signature is the part after the last dot: r in bytes 0 to 31 and s in bytes 32 to 63,
    // both big-endian. A zero first byte means that the number fits in 31 bytes and had to be
    // padded on the left to keep its place; without the padding, s would start at the wrong byte.
    const auto signature = testing::base64url_decode(token->substr(token->rfind('.') + 1));
    const bool r_is_short = signature.at(0) == 0;
    const bool s_is_short = signature.at(32) == 0;
    short_r = short_r || r_is_short;
    short_s = short_s || s_is_short;
    if (r_is_short || s_is_short) minted.short_half_tokens.push_back(*token);
    minted.tokens.push_back(*token);
  }
  return minted;
}

TEST(Es256Oracle, EveryTokenVerifiesWithJose) {
  const auto key = testing::generate_key(testing::KeyKind::P256);
  const std::string key_id = "2X9R4HXF34";
  const std::string issuer_id = "57246542-96fe-1a63-e053-0824d011072a";
  const MintedTokens minted = mint_tokens(testing::pkcs8_pem(key), key_id, issuer_id);

  // A token with one signature bit flipped shows that the oracle checks.
  // The last character of the signature also carries padding bits that a
  // decoder ignores, so a character inside it is flipped instead.
  std::string tampered = minted.tokens.front();
  // Offset 10 from the dot is the tenth character of the signature, well before its end. An 'A'
  // becomes 'B' and any other character becomes 'A', so the token always changes and stays valid
  // base64url.
  char& flipped = tampered[tampered.rfind('.') + 10];
  flipped = flipped == 'A' ? 'B' : 'A';
  Json tokens = minted.tokens;
  // Appended last, so its result is results.back() and the loop over the minted tokens does not
  // reach it.
  tokens.push_back(tampered);
  const Json results =
      run_node_oracle("es256_verify.mjs", {{"public_key_pem", testing::public_key_pem(key)}, {"tokens", tokens}});
  ASSERT_EQ(results.size(), tokens.size());

  for (std::size_t index = 0; index < minted.tokens.size(); ++index) {
    const Json& result = results[index];
    ASSERT_TRUE(result.at("valid").get<bool>()) << minted.tokens[index] << "\n" << result.dump();
    // Arrays compare by position, so this fixes the order of the header's fields as well as their
    // names; the claims below are held to the same.
    EXPECT_EQ(result.at("header_keys"), Json({"typ", "alg", "kid"}));
    EXPECT_EQ(result.at("claim_keys"), Json({"iss", "iat", "exp", "aud"}));
    EXPECT_EQ(result.at("header").at("kid"), key_id);
    EXPECT_EQ(result.at("claims").at("iss"), issuer_id);
    // The lifetime is 1200 seconds, or 20 minutes, counted from each token's own issue time.
    EXPECT_EQ(result.at("claims").at("exp").get<std::int64_t>() - result.at("claims").at("iat").get<std::int64_t>(),
              1200);
  }
  EXPECT_FALSE(results.back().at("valid").get<bool>()) << "the tampered token verified";
}

// The openssl command line wants DER; asn1parse builds it from r and s
// written as hexadecimal, so no code of ours takes part.
bool openssl_verifies(const TempDirectory& scratch, const std::string& public_key_path, const std::string& token) {
  // What was signed is the header and the claims with the dot between them, but without the dot
  // before the signature.
  const std::string signing_input = token.substr(0, token.rfind('.'));
  const auto signature = testing::base64url_decode(token.substr(token.rfind('.') + 1));
  const auto hex = [&](std::size_t offset) {
    return crypto::hex_encode(crypto::ByteView(signature).subspan(offset, 32));
  };
  // Both halves are written as numbers of 64 hexadecimal digits. Making DER integers of them,
  // which drops leading zeros and adds a zero byte when the top bit is set, is left to openssl.
  // The file names are fixed, so each call overwrites the files of the call before.
  testing::write_file(scratch.file("signature.cnf"), "asn1=SEQUENCE:signature\n[signature]\nr=INTEGER:0x" + hex(0) +
                                                         "\ns=INTEGER:0x" + hex(32) + "\n");
  testing::write_file(scratch.file("signing-input"), signing_input);
  const auto der = run_child({"openssl", "asn1parse", "-genconf", scratch.file("signature.cnf"), "-out",
                              scratch.file("signature.der"), "-noout"});
  // Recorded apart from the verdict: a failed conversion would otherwise look like a refused
  // signature, which is what the test with the wrong key expects.
  EXPECT_EQ(der.exit_status, 0) << der.standard_error;
  const auto verify = run_child({"openssl", "dgst", "-sha256", "-verify", public_key_path, "-signature",
                                 scratch.file("signature.der"), scratch.file("signing-input")});
  return verify.exit_status == 0 && verify.standard_output == "Verified OK\n";
}

TEST(Es256Oracle, ShortAndOrdinarySignaturesVerifyWithOpensslCommandLine) {
  const TempDirectory scratch;
  const auto key = testing::generate_key(testing::KeyKind::P256);
  testing::write_file(scratch.file("public.pem"), testing::public_key_pem(key));
  testing::write_file(scratch.file("other-public.pem"),
                      testing::public_key_pem(testing::generate_key(testing::KeyKind::P256)));
  const MintedTokens minted = mint_tokens(testing::pkcs8_pem(key), "K", "I");

  std::vector<std::string> checked = minted.short_half_tokens;
  // Each check starts two openssl processes, so only the first eight tokens join the short ones. A
  // short token among those eight is checked twice, which does no harm.
  checked.insert(checked.end(), minted.tokens.begin(), minted.tokens.begin() + 8);
  for (const auto& token : checked) EXPECT_TRUE(openssl_verifies(scratch, scratch.file("public.pem"), token)) << token;
  // The same token has just verified with its own key, so the refusal here comes from the key and
  // not from the token or the conversion.
  EXPECT_FALSE(openssl_verifies(scratch, scratch.file("other-public.pem"), minted.tokens.front()));
}

TEST(FileHashOracle, AgreesWithSha256sum) {
  const TempDirectory scratch;
  constexpr std::size_t buffer = crypto::file_hash_buffer_size;
  // The sizes lie on both sides of the read buffer's limit, where a loop could drop or repeat a
  // block. With them come the empty file, a single byte and a larger file of 5242883 bytes.
  for (const std::size_t size : {0UL, 1UL, buffer - 1, buffer, buffer + 1, 5UL * 1024 * 1024 + 3}) {
    std::string contents(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
      // Keeps bits 13 to 20 of the product, so index 0 gives 0 and index 1 gives 187. The contents
      // vary along the file, so misplaced blocks would alter the hash, and they are the same in
      // each run.
      contents[index] = static_cast<char>((index * 2654435761U) >> 13U);
    }
    const std::string path = scratch.file("file-" + std::to_string(size));
    testing::write_file(path, contents);
    // The "--" ends the options, so the path is taken as a file name whatever it starts with.
    const auto reference = run_child({"sha256sum", "--", path});
    ASSERT_EQ(reference.exit_status, 0) << reference.standard_error;
    const auto digest = crypto::compute_sha256(path);
    ASSERT_TRUE(digest.has_value()) << digest.error();
    // sha256sum prints the 64 hexadecimal digits first and the file name after them; only the
    // digits are compared.
    EXPECT_EQ(*digest, reference.standard_output.substr(0, 64)) << "size " << size;
  }
}

}  // namespace
}  // namespace tollimerra
