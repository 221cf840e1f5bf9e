#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/http_client.hpp"
#include "services/signing/apple_authorities.hpp"
#include "services/signing/cms_signature.hpp"
#include "services/signing/timestamp_authority.hpp"
#include "support/child_process.hpp"
#include "support/fake_http.hpp"
#include "support/loopback_server.hpp"
#include "support/loopback_timestamp_authority.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::signing {
namespace {

using testing::LoopbackTimestampAuthority;
using testing::read_file;
using testing::run_child;
using testing::run_tool;
using testing::TempDirectory;
using testing::TimestampFault;
using testing::write_file;

// This pair copies byte for byte, zero bytes included, because both build from a range and not
// from a C string. DER can therefore pass through std::string to files and child processes
// unharmed.
Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A throwaway Developer ID chain (tests/support/make_signing_chain.sh),
// made once for all the tests here: its keys take a while to generate.
class SigningChain {
 public:
  // A failure is recorded with ADD_FAILURE because the ASSERT macros return from the function,
  // which a constructor does not allow. The object exists even then, but files the script did not
  // write will be missing when the accessors below are used.
  explicit SigningChain(const std::string& team = "TEAM123456") {
    const auto result = run_child({"bash", std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/support/make_signing_chain.sh",
                                   directory_.path().string(), team});
    if (result.exit_status != 0) ADD_FAILURE() << "make_signing_chain.sh failed: " << result.standard_error;
  }

  [[nodiscard]] const std::filesystem::path& path() const { return directory_.path(); }
  [[nodiscard]] std::string file(const std::string& name) const { return directory_.file(name); }

  // The files are PEM, while the signing code is given DER, so openssl converts the certificate
  // and its standard output is taken as the bytes.
  [[nodiscard]] Bytes certificate(const std::string& name) const {
    return bytes_of(run_tool("openssl", {"x509", "-in", file(name + ".pem"), "-outform", "DER"}));
  }

  // The identity `name` (application, application-ec) with the authorities
  // a .p12 file would carry: the intermediate and the root.
  [[nodiscard]] SigningIdentity identity(const std::string& name) const {
    // The key stays PEM and the certificates become DER, leaf first. The chain test uses other
    // orders on purpose.
    SigningIdentity identity;
    identity.private_key_pem = read_file(path() / (name + ".key"));
    identity.certificates = {certificate(name), certificate("developer-id-ca"), certificate("root")};
    return identity;
  }

 private:
  TempDirectory directory_;
};

// A small stand-in for a CodeDirectory blob: the signer treats it as bytes.
Bytes code_directory_fixture() {
  // Twelve fixed bytes and 116 computed ones make 128. The computed ones wrap at 256: index 36
  // gives 252, and index 37 gives 259, stored as 3.
  Bytes blob = {0xfa, 0xde, 0x0c, 0x02, 0x00, 0x00, 0x00, 0x80, 0x00, 0x02, 0x04, 0x00};
  for (int index = 0; index < 116; ++index) blob.push_back(static_cast<std::uint8_t>(index * 7));
  return blob;
}

// The same instant as the text below, in seconds since 1970. The two have to change together,
// since one is passed to the signer and the other is expected in the signing time attribute.
const auto fixed_signing_time = std::chrono::system_clock::time_point(std::chrono::seconds(1'767'225'600));
const std::string fixed_signing_time_text = "2026-01-01T00:00:00Z";

class CmsSignatureTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, and so before any fixture object is constructed.
  // The constructor below relies on that when it follows chain_ to find the authority's files.
  static void SetUpTestSuite() { chain_ = std::make_unique<SigningChain>(); }
  // Drops the chain after the last test; left to the static pointer, it would live until the
  // process ends.
  static void TearDownTestSuite() { chain_.reset(); }

  CmsSignatureTest() : authority_(chain_->path()) {}

  // Each call builds a client with the real HTTP transport, so the tests that use it cover the
  // whole way to the loopback server. The 20 seconds bound how long a server that does not answer
  // can hold up a test.
  RemoteTimestampAuthority remote(const std::string& url) {
    return RemoteTimestampAuthority(
        make_http_client, TimestampSettings{.url = url, .ca_file = std::nullopt, .timeout = std::chrono::seconds(20)});
  }

  // What asn1crypto reads in `signature`; the token goes to token.der.
  Json oracle_facts(const Bytes& signature, const Bytes& code_directory) {
    write_file(scratch_ / "signature.der", text_of(signature));
    write_file(scratch_ / "code-directory", text_of(code_directory));
    const auto result =
        run_child({"/usr/bin/python3", std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/oracles/cms_signature.py",
                   scratch_.file("signature.der"), scratch_.file("code-directory"), scratch_.file("token.der")});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    // With these arguments a parse error gives a discarded value instead of an exception. Callers
    // therefore check is_object() before they read fields.
    return Json::parse(result.standard_output, nullptr, false);
  }

  // `openssl cms -verify` of the detached signature over `content`. The
  // leaf's critical Developer ID extension is unknown to OpenSSL, hence
  // -ignore_critical; -purpose any because code signing is not one of the
  // purposes it checks for CMS.
  testing::ChildResult openssl_verify(const Bytes& signature, const Bytes& content) {
    // The names differ from those in oracle_facts, so the two helpers can be called in either
    // order. Two calls of this one do share their files, the second writing over what the first
    // left.
    write_file(scratch_ / "verified.der", text_of(signature));
    write_file(scratch_ / "content", text_of(content));
    // Only the root is given as trusted, so openssl has to find the intermediate among the
    // certificates inside the signature. The result is returned unchecked because one caller
    // expects the verification to fail.
    return run_child({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", scratch_.file("verified.der"),
                      "-content", scratch_.file("content"), "-CAfile", chain_->file("root.pem"), "-purpose", "any",
                      "-ignore_critical", "-out", scratch_.file("verified-content")});
  }

  // Static, so shared by all tests of the suite, while gtest constructs the two members below anew
  // with each test. Faults and recorded requests thus do not carry over from one test to the next.
  static std::unique_ptr<SigningChain> chain_;
  LoopbackTimestampAuthority authority_;
  TempDirectory scratch_;
};

std::unique_ptr<SigningChain> CmsSignatureTest::chain_;

// Both key types, each signature read back by programs we did not write:
// OpenSSL verifies it over the code directory and verifies the timestamp
// token's imprint against the signature value; asn1crypto and hashlib read
// every attribute.
TEST_F(CmsSignatureTest, SignaturesVerifyWithOpensslAndCarryTheCodeDirectoryAttributes) {
  struct Case {
    std::string identity;
    std::string signature_algorithm;
  };
  const std::vector<Case> cases = {{"application", "rsassa_pkcs1v15"}, {"application-ec", "sha256_ecdsa"}};
  const Bytes code_directory = code_directory_fixture();
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.identity);
    const SigningIdentity identity = chain_->identity(test_case.identity);
    auto timestamps = remote(authority_.url());
    // The authority lives through both rounds of the loop and keeps counting, so the check
    // compares against the number before this signature: 0 and then 1, with exactly one more
    // expected each time.
    const std::size_t requests_before = authority_.requests().size();
    auto signature = sign_code_directory(identity, code_directory, timestamps, fixed_signing_time);
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(authority_.requests().size(), requests_before + 1);
    // The reserved size has to be known before the signature exists, so it is an upper bound that
    // the real one may fall short of but not exceed.
    EXPECT_LE(signature->size(), reserved_signature_size(identity));
    const auto prepared = CmsSigningKey::prepare(identity);
    ASSERT_TRUE(prepared) << prepared.error();
    // The size can be had from a prepared key or straight from the identity, and the two have to
    // agree, or space set aside by one would not fit the other.
    EXPECT_EQ(prepared->reserved_size(), reserved_signature_size(identity));

    const auto verified = openssl_verify(*signature, code_directory);
    EXPECT_EQ(verified.exit_status, 0) << verified.standard_error;
    // Has to be read before the next openssl_verify call, which names the same output file.
    EXPECT_EQ(read_file(scratch_ / "verified-content"), text_of(code_directory));
    Bytes altered = code_directory;
    // Flips the lowest bit of the last byte, the smallest change there is, to show that the
    // verification above really depends on the content.
    altered.back() ^= 0x01U;
    EXPECT_NE(openssl_verify(*signature, altered).exit_status, 0) << "a changed code directory still verified";

    // This call also extracts token.der, which the openssl ts check at the end of the round reads,
    // so it has to come before that check.
    const Json facts = oracle_facts(*signature, code_directory);
    ASSERT_TRUE(facts.is_object());
    EXPECT_TRUE(facts["is_der"].get<bool>());
    EXPECT_EQ(facts["content_type"], "signed_data");
    EXPECT_EQ(facts["digest_algorithms"], Json::array({"sha256"}));
    EXPECT_EQ(facts["encapsulated_content_type"], "data");
    // The signature is detached: the code directory is not inside it, which is why openssl_verify
    // has to pass it with -content.
    EXPECT_FALSE(facts["encapsulated_content_present"].get<bool>());
    // Leaf, intermediate and root, the three certificates that SigningChain::identity supplies.
    EXPECT_EQ(facts["certificates"].size(), 3U);
    EXPECT_EQ(facts["signer_count"], 1);
    EXPECT_EQ(facts["signer_identified_by"], "issuer_and_serial_number");
    EXPECT_EQ(facts["signer_certificate"], Json::array({"Developer ID Application: Test Developer (TEAM123456)"}));
    EXPECT_EQ(facts["digest_algorithm"], "sha256");
    EXPECT_EQ(facts["signature_algorithm"], test_case.signature_algorithm);

    // The digest in hex, 64 digits, computed by the oracle from the code directory file. The
    // attributes below are compared with it and not with a value from the code under test.
    const std::string code_directory_sha256 = facts["code_directory_sha256"];
    EXPECT_EQ(facts["content_type_attribute"], Json::array({"data"}));
    EXPECT_EQ(facts["message_digest"], Json::array({code_directory_sha256}));
    EXPECT_EQ(facts["signing_time"], Json::array({fixed_signing_time_text}));
    // The property list carries a shortened digest: the first 40 hex digits, which are 20 of the
    // 32 bytes of the SHA-256.
    EXPECT_EQ(facts["plist_cdhashes"], Json::array({Json::array({code_directory_sha256.substr(0, 40)})}));
    // Here the digest is whole, paired with the object identifier of SHA-256.
    EXPECT_EQ(facts["code_directory_digests"],
              Json::array({Json{{"algorithm", "2.16.840.1.101.3.4.2.1"}, {"digest", code_directory_sha256}}}));
    // The identifier of the timestamp token attribute. It is unsigned by necessity: the token is
    // made over the signature value, which exists only after the signed attributes are fixed.
    EXPECT_EQ(facts["unsigned_attributes"], Json::array({"1.2.840.113549.1.9.16.2.14"}));

    // The token vouches for the SHA-256 of exactly this signature value.
    const auto token_verified =
        run_child({"openssl", "ts", "-verify", "-digest", facts["signature_sha256"].get<std::string>(), "-in",
                   scratch_.file("token.der"), "-token_in", "-CAfile", chain_->file("root.pem"), "-untrusted",
                   chain_->file("tsa.pem")});
    EXPECT_EQ(token_verified.exit_status, 0) << token_verified.standard_output << token_verified.standard_error;
  }
}

// The request the authority received, read by `openssl ts -query`, and the
// token it answered checked against that request by `openssl ts -verify`.
TEST_F(CmsSignatureTest, TimestampRequestIsVersionOneSha256WithNonceAndCertificateRequest) {
  auto timestamps = remote(authority_.url());
  const std::string signature_value = "a signature value";
  auto token = timestamps.timestamp_token(bytes_of(signature_value));
  ASSERT_TRUE(token) << token.error();
  const auto requests = authority_.requests();
  // Asserted rather than expected, because front() on an empty list is undefined.
  ASSERT_EQ(requests.size(), 1U);
  write_file(scratch_ / "request.der", requests.front());
  const std::string text = run_tool("openssl", {"ts", "-query", "-in", scratch_.file("request.der"), "-text"});
  EXPECT_NE(text.find("Version: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Hash Algorithm: sha256"), std::string::npos) << text;
  EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
  EXPECT_NE(text.find("Nonce: 0x"), std::string::npos) << text;

  // OpenSSL's own query over the same bytes holds the same imprint.
  write_file(scratch_ / "signature-value", signature_value);
  // The reference query leaves out the nonce, which does no harm because only the imprint part of
  // the two texts is compared.
  const std::string expected =
      run_tool("openssl", {"ts", "-query", "-data", scratch_.file("signature-value"), "-sha256", "-no_nonce", "-text"});
  // Cuts out the dump of the imprint, from its heading up to the next field. If either heading is
  // missing, the result is empty rather than a wrong slice.
  const auto imprint_of = [](const std::string& query_text) {
    const auto start = query_text.find("Message data:");
    const auto end = query_text.find("Policy OID:");
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                  : query_text.substr(start, end - start);
  };
  // Without this check, two texts that both lacked the headings would give two empty strings and
  // pass as equal.
  EXPECT_FALSE(imprint_of(text).empty()) << text;
  EXPECT_EQ(imprint_of(text), imprint_of(expected));

  write_file(scratch_ / "token.der", text_of(*token));
  // With -queryfile, openssl compares the token with the request itself, nonce included. -token_in
  // says that the input is the bare token and not a whole response.
  const auto verified = run_child({"openssl", "ts", "-verify", "-queryfile", scratch_.file("request.der"), "-in",
                                   scratch_.file("token.der"), "-token_in", "-CAfile", chain_->file("root.pem"),
                                   "-untrusted", chain_->file("tsa.pem")});
  EXPECT_EQ(verified.exit_status, 0) << verified.standard_output << verified.standard_error;
}

// The transport speaks only the configured URL's scheme, and the request
// carries the content type RFC 3161 gives queries over HTTP.
TEST(RemoteTimestampAuthorityTest, SpeaksOnlyTheConfiguredSchemeWithTheQueryContentType) {
  for (const std::string url : {"http://timestamp.example/ts", "https://timestamp.example/ts"}) {
    SCOPED_TRACE(url);
    auto http = testing::FakeHttp::make();
    // A refusal is enough here: the request has been recorded by then, so no valid token needs to
    // be made. The 503 also shows that a status error comes back as HttpStatus.
    http->answer([](const HttpRequest&) -> Result<HttpResponse> { return testing::status(503, "busy"); });
    RemoteTimestampAuthority timestamps(http->factory(), TimestampSettings{.url = url});
    auto token = timestamps.timestamp_token(bytes_of("value"));
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind, ErrorKind::HttpStatus);
    ASSERT_EQ(http->clients().size(), 1U);
    // The part before the first colon, http or https, has to be the only scheme allowed. An http
    // service must not lead to https, nor the other way round.
    EXPECT_EQ(http->clients().front().allowed_schemes, std::vector<std::string>{url.substr(0, url.find(':'))});
    ASSERT_EQ(http->sent().size(), 1U);
    const auto sent = http->sent().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, url);
    const std::pair<std::string, std::string> content_type{"Content-Type", "application/timestamp-query"};
    EXPECT_NE(std::find(sent.headers.begin(), sent.headers.end(), content_type), sent.headers.end());
  }
}

TEST(RemoteTimestampAuthorityTest, EnvironmentOverridesApplesService) {
  // Other tests of this process may rely on the variable as it was.
  const char* previous = std::getenv("TOLLIMERRA_TIMESTAMP_URL");  // NOLINT(concurrency-mt-unsafe)
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is changed below. The optional keeps a variable that was unset apart from one that was empty.
  const std::optional<std::string> saved = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
  ::unsetenv("TOLLIMERRA_TIMESTAMP_URL");
  EXPECT_EQ(timestamp_settings_from_environment().url, "http://timestamp.apple.com/ts01");
  ::setenv("TOLLIMERRA_TIMESTAMP_URL", "", 1);
  // An empty variable counts as unset, so the default is used and not an empty URL.
  EXPECT_EQ(timestamp_settings_from_environment().url, "http://timestamp.apple.com/ts01");
  ::setenv("TOLLIMERRA_TIMESTAMP_URL", "http://127.0.0.1:9/ts", 1);
  EXPECT_EQ(timestamp_settings_from_environment().url, "http://127.0.0.1:9/ts");
  // The checks above are EXPECTs, which do not leave the function on failure, so a failed one
  // still reaches this restoring step.
  if (saved) {
    ::setenv("TOLLIMERRA_TIMESTAMP_URL", saved->c_str(), 1);
  } else {
    ::unsetenv("TOLLIMERRA_TIMESTAMP_URL");
  }
}

// The embedded certificates are the files in resources/apple-ca, which are
// Apple's published ones, and they complete Apple's chains by themselves.
TEST(AppleAuthoritiesTest, EmbeddedCertificatesAreApplesAndCompleteItsChains) {
  // The order matters: the loop below pairs each entry with the embedded certificate at the same
  // index.
  const std::vector<std::pair<std::string, std::string>> fingerprints = {
      {"AppleIncRootCertificate.cer", "b0b1730ecbc7ff4505142c49f1295e6eda6bcaed7e2c68c5be91b5a11001f024"},
      {"AppleRootCA-G2.cer", "c2b9b042dd57830e7d117dac55ac8ae19407d38e41d88f3215bc3a890444a050"},
      {"AppleRootCA-G3.cer", "63343abfb89a6a03ebb57e9b3f5fa7be7c4f5c756f3017b3a8c488c3653e9179"},
      {"AppleTimestampCA.cer", "66285e2e374d00a8ba3d8d3d04393a48bd16554b284bc88dabec85b479adcd6b"},
      {"DeveloperIDCA.cer", "7afc9d01a62f03a2de9637936d4afe68090d2de18d03f29c88cfb0b1ba63587f"},
      {"DeveloperIDG2CA.cer", "f16cd3c54c7f83cea4bf1a3e6a0819c8aaa8e4a1528fd144715f350643d2df3a"},
  };
  const auto embedded = apple_authorities();
  // Asserted because the loop indexes fingerprints by the positions of embedded, and a longer
  // embedded list would read past the end.
  ASSERT_EQ(embedded.size(), fingerprints.size());
  TempDirectory scratch;
  for (std::size_t index = 0; index < embedded.size(); ++index) {
    SCOPED_TRACE(fingerprints[index].first);
    EXPECT_EQ(embedded[index].name, fingerprints[index].first);
    const std::string der(embedded[index].der.begin(), embedded[index].der.end());
    EXPECT_EQ(der, read_file(std::filesystem::path(TOLLIMERRA_SOURCE_DIR) / "resources/apple-ca" /
                             fingerprints[index].first));
    write_file(scratch / "certificate.der", der);
    const std::string fingerprint = run_tool(
        "openssl",
        {"x509", "-inform", "DER", "-in", scratch.file("certificate.der"), "-noout", "-fingerprint", "-sha256"});
    std::string hex;
    // openssl prints a label, an equals sign and upper-case pairs joined by colons. Only the hex
    // digits after the sign are kept, in lower case, so AB:0F becomes ab0f.
    for (const char character : fingerprint.substr(fingerprint.find('=') + 1)) {
      if (std::isxdigit(static_cast<unsigned char>(character)) != 0) {
        hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
      }
    }
    EXPECT_EQ(hex, fingerprints[index].second);
  }

  // An unknown name gives empty bytes, which do not equal a real certificate, so a misspelt name
  // makes the tests below fail.
  const auto embedded_named = [&](std::string_view name) {
    for (const auto& authority : embedded) {
      if (authority.name == name) return Bytes(authority.der.begin(), authority.der.end());
    }
    return Bytes{};
  };
  for (const std::string name : {"DeveloperIDG2CA.cer", "DeveloperIDCA.cer", "AppleTimestampCA.cer"}) {
    SCOPED_TRACE(name);
    const std::vector<Bytes> intermediate = {embedded_named(name)};
    // No extra authorities are passed, so the root can only come from the embedded ones. The chain
    // then has two members, the intermediate given and the root found.
    auto chain = complete_chain(intermediate);
    ASSERT_TRUE(chain) << chain.error();
    ASSERT_EQ(chain->size(), 2U);
    EXPECT_EQ(chain->back(), embedded_named("AppleIncRootCertificate.cer"));
  }
}

// Every way the authority can fail makes signing fail: a signature is
// never handed out without its timestamp.
TEST_F(CmsSignatureTest, TimestampFaultsFailSigningWithTheirKind) {
  struct Case {
    std::string name;
    TimestampFault fault;
    ErrorKind kind;
    std::string text;
  };
  // The text is a fragment to be found in the message, not the whole of it. Missing tokens and
  // garbage share one fragment, since both end as a response that cannot be read.
  const std::vector<Case> cases = {
      {"rejection", TimestampFault::Rejection, ErrorKind::Protocol, "Message digest algorithm is not supported"},
      {"wrong nonce", TimestampFault::WrongNonce, ErrorKind::Protocol, "different nonce"},
      {"wrong imprint", TimestampFault::WrongImprint, ErrorKind::Protocol, "different digest"},
      {"granted without token", TimestampFault::GrantedWithoutToken, ErrorKind::Protocol, "not a well-formed"},
      {"garbage", TimestampFault::Garbage, ErrorKind::Protocol, "not a well-formed"},
      {"server error", TimestampFault::ServerError, ErrorKind::HttpStatus, "the signing module is offline"},
  };
  const SigningIdentity identity = chain_->identity("application");
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The fault holds until the next call replaces it, so each round sets its own before signing.
    authority_.set_fault(test_case.fault);
    auto timestamps = remote(authority_.url());
    auto signature = sign_code_directory(identity, code_directory_fixture(), timestamps, fixed_signing_time);
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error().kind, test_case.kind);
    // The prefix says which step failed, while the kind checked above still tells a refusal by the
    // protocol from an HTTP error.
    EXPECT_TRUE(signature.error().text.starts_with("secure timestamp failed: ")) << signature.error().text;
    EXPECT_NE(signature.error().text.find(test_case.text), std::string::npos) << signature.error().text;
  }
  // Nothing listens on this port, so the attempt fails on connecting, before there is any HTTP
  // status or timestamp response to judge.
  auto unreachable = remote("http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/ts");
  auto signature = sign_code_directory(identity, code_directory_fixture(), unreachable, fixed_signing_time);
  ASSERT_FALSE(signature);
  EXPECT_EQ(signature.error().kind, ErrorKind::Connection) << signature.error().text;
}

// The chain is put in order whatever order the identity's file kept, and
// is completed from extra authorities; an issuer found under the same name
// but with another key is passed over.
TEST_F(CmsSignatureTest, CompleteChainOrdersAndCompletesByNameAndKey) {
  const SigningChain impostor;  // The same names, other keys.
  const Bytes leaf = chain_->certificate("application");
  const Bytes intermediate = chain_->certificate("developer-id-ca");
  const Bytes root = chain_->certificate("root");
  const std::vector<Bytes> in_order = {leaf, intermediate, root};

  // Only the authorities change places. The leaf stays in front, as it does in the other lists
  // passed here.
  const std::vector<Bytes> shuffled = {leaf, root, intermediate};
  EXPECT_EQ(complete_chain(shuffled), in_order);

  const std::vector<Bytes> leaf_alone = {leaf};
  // The impostors stand before the real certificates, so a search that went by name alone would
  // take them and give a different chain.
  const std::vector<Bytes> extra = {impostor.certificate("root"), impostor.certificate("developer-id-ca"), root,
                                    intermediate};
  EXPECT_EQ(complete_chain(leaf_alone, extra), in_order);

  // With no extra authorities the throwaway issuer cannot be found, and the call fails instead of
  // returning a chain that stops short.
  auto missing = complete_chain(leaf_alone);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  const std::vector<Bytes> impostors_only = {impostor.certificate("developer-id-ca"), impostor.certificate("root")};
  // A matching name with the wrong key gives the same error as no issuer at all: the impostor is
  // passed over, and nothing is left.
  auto wrong_key = complete_chain(leaf_alone, impostors_only);
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error().kind, ErrorKind::NotFound);

  const std::vector<Bytes> not_a_certificate = {bytes_of("not a certificate")};
  EXPECT_EQ(complete_chain(not_a_certificate).error().kind, ErrorKind::Malformed);
}

// A key that is not the leaf's is refused before anything is signed or
// sent, and its text is not repeated in the error.
TEST_F(CmsSignatureTest, SigningRefusesAKeyThatIsNotTheLeafs) {
  SigningIdentity mismatched = chain_->identity("application");
  // The certificates are still those of the RSA identity, while the key is now the EC one, so the
  // two cannot belong together.
  mismatched.private_key_pem = read_file(chain_->path() / "application-ec.key");
  auto timestamps = remote(authority_.url());
  auto signature = sign_code_directory(mismatched, code_directory_fixture(), timestamps, fixed_signing_time);
  ASSERT_FALSE(signature);
  EXPECT_EQ(signature.error().kind, ErrorKind::Malformed);
  // These words stand in the armour of a PEM private key, so finding them would mean that key text
  // had reached the message.
  EXPECT_EQ(signature.error().text.find("PRIVATE KEY"), std::string::npos);
  EXPECT_TRUE(authority_.requests().empty()) << "a timestamp was asked for a signature that was never made";
}

}  // namespace
}  // namespace tollimerra::signing
