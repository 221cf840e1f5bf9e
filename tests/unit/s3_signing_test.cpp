/*
 * Checks the Signature Version 4 signing of an S3 PUT, first stage by stage and then as a whole.
 * An object key becomes a canonical URI and one clock reading becomes a day and a timestamp; these
 * go into the canonical request, whose digest goes into the string to sign. A key derived from the
 * secret, day, region and service turns that string into the signature at the end of the
 * Authorization header. Tables and published examples pin the single stages, recorded vectors run
 * the chain against another implementation, and sign_upload must reach the same result in one
 * call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "services/upload/s3_signing.hpp"
#include "support/temp_directory.hpp"
#include "support/text_lines.hpp"

namespace tollimerra::s3 {
namespace {

using testing::split_at_newlines;

// Takes milliseconds rather than seconds, so that a test can place a reading just before or just
// after a second or a midnight.
std::chrono::system_clock::time_point at_millis(std::int64_t millis) {
  return std::chrono::system_clock::time_point{std::chrono::milliseconds{millis}};
}

TEST(UriEncode, KeepsOnlyUnreservedBytes) {
  const struct {
    std::string text;
    EncodeSlash encode_slash;
    std::string encoded;
  } cases[] = {
      {"a/b", EncodeSlash::No, "a/b"},
      {"a/b", EncodeSlash::Yes, "a%2Fb"},
      {"My App.zip", EncodeSlash::No, "My%20App.zip"},
      {"a+b", EncodeSlash::No, "a%2Bb"},
      {"AZaz09-._~", EncodeSlash::Yes, "AZaz09-._~"},
      {"\u00e9", EncodeSlash::No, "%C3%A9"},
      {"!*'()%=&?#:@,;$", EncodeSlash::No, "%21%2A%27%28%29%25%3D%26%3F%23%3A%40%2C%3B%24"},
      {std::string("\x00\x7f\xff", 3), EncodeSlash::No, "%00%7F%FF"},
      {"", EncodeSlash::Yes, ""},
  };
  for (const auto& entry : cases) EXPECT_EQ(uri_encode(entry.text, entry.encode_slash), entry.encoded) << entry.text;
}

// The URI is a "/" followed by the encoded key, whatever the key starts with: "/leading" gives
// "//leading", and the empty key gives "/". Slashes are not folded, since S3 treats "a//b" and
// "a/b" as two different keys and a tidied path would name another object.
TEST(CanonicalUri, EncodesEachPieceAndKeepsEverySlash) {
  const struct {
    std::string object_key;
    std::string uri;
  } cases[] = {
      {"folder/My App.zip", "/folder/My%20App.zip"},
      {"a+b/c~d_e.zip", "/a%2Bb/c~d_e.zip"},
      {"folder/", "/folder/"},
      {"", "/"},
      {"/", "//"},
      {"/leading", "//leading"},
      {"a//b", "/a//b"},
      {"r\u00e9sum\u00e9.zip", "/r%C3%A9sum%C3%A9.zip"},
  };
  for (const auto& entry : cases) EXPECT_EQ(canonical_uri(entry.object_key), entry.uri) << entry.object_key;
}

// Both functions get the same time point, so the day in the one must agree with the day in the
// other on each side of midnight. The row with -500 tells flooring from truncation: half a second
// before 1970 floors to second -1, which is 19691231T235959Z, while rounding toward zero would
// give 19700101T000000Z.
TEST(RequestDates, ComeFromOneUtcReading) {
  const struct {
    std::int64_t millis;
    std::string date;
    std::string date_time;
  } cases[] = {
      {1706745599999, "20240131", "20240131T235959Z"},  // the last millisecond before midnight
      {1706745600000, "20240201", "20240201T000000Z"},  // midnight itself
      {951827696000, "20000229", "20000229T123456Z"},
      {4102444799000, "20991231", "20991231T235959Z"},
      {0, "19700101", "19700101T000000Z"},
      {-500, "19691231", "19691231T235959Z"},  // before 1970 the fraction still rounds down
  };
  for (const auto& entry : cases) {
    const auto now = at_millis(entry.millis);
    EXPECT_EQ(date_stamp(now), entry.date) << entry.millis;
    EXPECT_EQ(amz_date(now), entry.date_time) << entry.millis;
  }
}

// The day is the sole argument; region and service are built in. That is why the us-east-1
// examples further down pass a scope of their own.
TEST(CredentialScope, NamesTheFixedRegionAndService) {
  EXPECT_EQ(credential_scope("20240131"), "20240131/us-west-2/s3/aws4_request");
}

// Header names are lower-case and sorted, and the list of signed names repeats them in the same
// order. The payload hash stands twice, as a header value and as the last line, with no newline
// after it. The session token keeps its blanks at both ends. A single byte of difference in this
// text gives another digest and so another signature.
TEST(CanonicalRequest, HasTheEmptyQueryLineAndTheEmptyLineAfterTheHeaders) {
  const std::string request = canonical_request({.canonical_uri = "/folder/My%20App.zip",
                                                 .host = "bucket.s3-accelerate.amazonaws.com",
                                                 .payload_hash = "0123abcd",
                                                 .amz_date = "20240131T235959Z",
                                                 .session_token = " token with blanks "});
  EXPECT_EQ(request,
            "PUT\n"
            "/folder/My%20App.zip\n"
            "\n"
            "content-type:application/zip\n"
            "host:bucket.s3-accelerate.amazonaws.com\n"
            "x-amz-content-sha256:0123abcd\n"
            "x-amz-date:20240131T235959Z\n"
            "x-amz-security-token: token with blanks \n"
            "\n"
            "content-type;host;x-amz-content-sha256;x-amz-date;x-amz-security-token\n"
            "0123abcd");
}

// The example "GET Object" of Amazon S3's Signature Version 4 documentation.
// Its request shape differs from ours (GET, a Range header, us-east-1), so it
// checks the stages that do not depend on the shape.
constexpr const char* aws_example_secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr const char* aws_example_scope = "20130524/us-east-1/s3/aws4_request";
constexpr const char* aws_example_canonical_request =
    "GET\n"
    "/test.txt\n"
    "\n"
    "host:examplebucket.s3.amazonaws.com\n"
    "range:bytes=0-9\n"
    "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
    "x-amz-date:20130524T000000Z\n"
    "\n"
    "host;range;x-amz-content-sha256;x-amz-date\n"
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The last line is the hex SHA-256 of the canonical request above, so the two constants belong
// together: changing one byte of the request makes this one stale.
constexpr const char* aws_example_string_to_sign =
    "AWS4-HMAC-SHA256\n"
    "20130524T000000Z\n"
    "20130524/us-east-1/s3/aws4_request\n"
    "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972";

TEST(StringToSign, MatchesThePublishedExample) {
  EXPECT_EQ(string_to_sign("20130524T000000Z", aws_example_scope, aws_example_canonical_request),
            aws_example_string_to_sign);
}

// Signs the published string rather than one computed here, so a failure points at the key
// derivation or the final HMAC and not at the stages before them.
TEST(Signature, MatchesThePublishedExample) {
  const auto key = signing_key(aws_example_secret, "20130524", "us-east-1", "s3");
  EXPECT_EQ(signature(key, aws_example_string_to_sign),
            "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigningKey, MatchesThePublishedDerivationExample) {
  // AWS's example of deriving a Signature Version 4 signing key.
  const auto key = signing_key("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215", "us-east-1", "iam");
  // The derived key is raw bytes, so it is written as hex to be compared. This example also uses
  // another service name, which shows that the service really enters the derivation.
  EXPECT_EQ(crypto::hex_encode(key), "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

// The signature is inserted as given, so a short made-up one is enough to pin the layout: the key
// id joined to the scope by a slash, and the three parts separated by a comma and a blank.
TEST(AuthorizationHeader, NamesCredentialSignedHeadersAndSignature) {
  EXPECT_EQ(authorization_header("AKID", "20240131/us-west-2/s3/aws4_request", "abc123"),
            "AWS4-HMAC-SHA256 Credential=AKID/20240131/us-west-2/s3/aws4_request, "
            "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date;x-amz-security-token, "
            "Signature=abc123");
}

// Each folder below tests/vectors/sigv4 holds the inputs of one signing
// (context.json) and the stages the aws4 package computed for them.
TEST(SigV4Vectors, EveryStageMatchesTheRecordedOracle) {
  const std::filesystem::path root = std::filesystem::path(TOLLIMERRA_SOURCE_DIR) / "tests/vectors/sigv4";
  int folders = 0;
  // The iterator throws when the directory does not exist, which fails the test. A directory that
  // exists but holds no folders would pass without a single check, and the count after the loop is
  // there for that case.
  for (const auto& folder : std::filesystem::directory_iterator(root)) {
    if (!folder.is_directory()) continue;
    ++folders;
    SCOPED_TRACE(folder.path().filename().string());
    const auto context = Json::parse(testing::read_file(folder.path() / "context.json"));
    const std::string expected_request = testing::read_file(folder.path() / "canonical-request.txt");
    const std::string expected_string_to_sign = testing::read_file(folder.path() / "string-to-sign.txt");
    const std::string expected_authorization = testing::read_file(folder.path() / "authorization.txt");

    const auto text = [&](const char* key) { return context.at(key).get<std::string>(); };
    const std::string access_key_id = text("access_key_id");
    const std::string secret = text("secret_access_key");
    const std::string session_token = text("session_token");
    const std::string bucket = text("bucket");
    const std::string object_key = text("object_key");
    const std::string payload_hash = text("payload_hash");
    const std::string host_suffix = text("host_suffix");
    // This one reading feeds the timestamp, the day in the scope and the day in the signing key.
    // If they came from separate readings, a midnight between them would make the parts disagree.
    const auto now = at_millis(context.at("epoch_millis").get<std::int64_t>());

    const std::string uri = canonical_uri(object_key);
    const std::string host = bucket + host_suffix;
    const std::string date_time = amz_date(now);
    const std::string request = canonical_request({.canonical_uri = uri,
                                                   .host = host,
                                                   .payload_hash = payload_hash,
                                                   .amz_date = date_time,
                                                   .session_token = session_token});
    EXPECT_EQ(request, expected_request);
    const std::string scope = credential_scope(date_stamp(now));
    // Each stage receives the output computed before it, not the recorded text. The checks do not
    // stop the test, so one wrong stage makes the later ones fail as well; the first failure in a
    // folder is the one to look into.
    const std::string to_sign = string_to_sign(date_time, scope, request);
    EXPECT_EQ(to_sign, expected_string_to_sign);
    const std::string signature_text =
        signature(signing_key(secret, date_stamp(now), signing_region, signing_service), to_sign);
    EXPECT_EQ(authorization_header(access_key_id, scope, signature_text), expected_authorization);

    // The same inputs now go through the single call, which has to arrive at the same header as
    // the separate stages above.
    const SignedUpload signed_upload = sign_upload({.access_key_id = access_key_id,
                                                    .secret_access_key = secret,
                                                    .session_token = session_token,
                                                    .bucket = bucket,
                                                    .object_key = object_key,
                                                    .payload_hash = payload_hash,
                                                    .host_suffix = host_suffix,
                                                    .now = now});
    EXPECT_EQ(signed_upload.authorization, expected_authorization);
    EXPECT_EQ(signed_upload.canonical_uri, split_at_newlines(expected_request).at(1));
    EXPECT_EQ("host:" + signed_upload.host, split_at_newlines(expected_request).at(4));
    EXPECT_EQ(signed_upload.amz_date, split_at_newlines(expected_string_to_sign).at(1));
  }
  EXPECT_GT(folders, 0) << "no vectors under " << root;
}

TEST(SignUpload, IsStableAndDependsOnEverySignedInput) {
  const std::string payload_hash(64, 'a');
  const UploadSigningInput base{.access_key_id = "AKID",
                                .secret_access_key = "secret",
                                .session_token = "token",
                                .bucket = "bucket",
                                .object_key = "folder/file.zip",
                                .payload_hash = payload_hash,
                                .host_suffix = ".s3-accelerate.amazonaws.com",
                                .now = at_millis(1706745599999)};
  const SignedUpload reference = sign_upload(base);
  // Signing takes the time from its input and adds nothing random, so equal inputs give equal
  // headers.
  EXPECT_EQ(sign_upload(base).authorization, reference.authorization);
  // A fraction of a second does not change what is signed.
  auto same_second = base;
  same_second.now = at_millis(1706745599000);
  EXPECT_EQ(sign_upload(same_second).authorization, reference.authorization);

  const std::string other_hash(64, 'b');
  // Each entry is a copy of the base input with one field changed. The name is what a failure
  // prints, so it should say which field that is.
  std::vector<std::pair<const char*, UploadSigningInput>> changes;
  changes.emplace_back("session token", base).second.session_token = "token2";
  changes.emplace_back("payload hash", base).second.payload_hash = other_hash;
  // 1706745600999 is exactly 1000 ms after the base reading and already falls on 20240201, so the
  // timestamp, the scope and the signing key all change here.
  changes.emplace_back("one second later", base).second.now = at_millis(1706745600999);
  changes.emplace_back("object key", base).second.object_key = "folder/file2.zip";
  changes.emplace_back("bucket", base).second.bucket = "bucket2";
  changes.emplace_back("secret", base).second.secret_access_key = "secret2";
  for (const auto& [what, input] : changes) {
    // Compares the signature alone, because the header also holds the scope: a later day would
    // make two whole headers differ even if the signature ignored it. A hex signature contains no
    // "=", so the last one in the header is the one that introduces it.
    const auto signature_of = [](const std::string& authorization) {
      return authorization.substr(authorization.rfind('=') + 1);
    };
    EXPECT_NE(signature_of(sign_upload(input).authorization), signature_of(reference.authorization)) << what;
  }
}

// The caller has to send exactly the values that were signed, so they come back together with the
// header: the URI already encoded, the host joined from bucket and suffix, and the timestamp as
// text.
TEST(SignUpload, AnswersWhatTheRequestMustCarry) {
  const std::string payload_hash(64, 'c');
  const SignedUpload signed_upload = sign_upload({.access_key_id = "AKID",
                                                  .secret_access_key = "secret",
                                                  .session_token = "token",
                                                  .bucket = "my-bucket",
                                                  .object_key = "folder/My App.zip",
                                                  .payload_hash = payload_hash,
                                                  .host_suffix = ".s3-accelerate.amazonaws.com",
                                                  .now = at_millis(1706745599999)});
  EXPECT_EQ(signed_upload.canonical_uri, "/folder/My%20App.zip");
  EXPECT_EQ(signed_upload.host, "my-bucket.s3-accelerate.amazonaws.com");
  EXPECT_EQ(signed_upload.amz_date, "20240131T235959Z");
  EXPECT_TRUE(signed_upload.authorization.starts_with(
      "AWS4-HMAC-SHA256 Credential=AKID/20240131/us-west-2/s3/aws4_request, "
      "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date;x-amz-security-token, Signature="))
      << signed_upload.authorization;
}

}  // namespace
}  // namespace tollimerra::s3
