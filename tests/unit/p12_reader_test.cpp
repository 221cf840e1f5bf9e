#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <vector>

#include "services/signing/identity_certificate.hpp"
#include "services/signing/p12_reader.hpp"
#include "support/child_process.hpp"
#include "support/signing_chain.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::signing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::SigningChain;
using ::testing::StartsWith;

const SigningChain& chain() {
  static const SigningChain made;
  return made;
}

// The public key `openssl` derives from a PEM private key, and the one it
// reads from a certificate: equal when the key is the certificate's.
std::string public_key_of_private_key(const std::string& private_key_pem) {
  testing::TempDirectory scratch;
  testing::write_file(scratch / "key.pem", private_key_pem);
  return testing::run_tool("openssl", {"pkey", "-in", scratch.file("key.pem"), "-pubout"});
}

std::string public_key_of_certificate(const std::string& pem_name) {
  return testing::run_tool("openssl", {"x509", "-in", chain().path(pem_name).string(), "-noout", "-pubkey"});
}

// Every identity the chain's .p12 files hold, in each encryption, checked
// against what the openssl command line reads from the same certificates.
TEST(ReadP12, ReadsTheIdentityKeyAndChainOfEveryDeveloperIdFile) {
  struct Case {
    const char* file;
    const char* leaf;
    IdentityKind kind;
    const char* key_type;  // what `openssl pkey -text` begins with
  };
  for (const Case& test : std::vector<Case>{
           {"application.p12", "application.pem", IdentityKind::Application, "Private-Key: (2048 bit"},
           {"application-legacy.p12", "application.pem", IdentityKind::Application, "Private-Key: (2048 bit"},
           {"installer.p12", "installer.pem", IdentityKind::Installer, "Private-Key: (2048 bit"},
           {"application-ec.p12", "application-ec.pem", IdentityKind::Application, "Private-Key: (256 bit"},
       }) {
    SCOPED_TRACE(test.file);
    auto identity = read_p12(chain().bytes(test.file), "secret");
    ASSERT_TRUE(identity.has_value()) << identity.error();

    const IdentitySummary& summary = identity->summary;
    EXPECT_EQ(summary.identity, chain().subject_common_name(test.leaf));
    EXPECT_THAT(summary.identity, StartsWith(test.kind == IdentityKind::Application ? "Developer ID Application: "
                                                                                    : "Developer ID Installer: "));
    EXPECT_EQ(summary.kind, test.kind);
    EXPECT_EQ(summary.team_id, "TEAM123456");
    EXPECT_EQ(summary.sha1, chain().sha1_of(test.leaf));
    EXPECT_EQ(summary.not_after, chain().not_after(test.leaf));

    // The leaf, then its issuer, then the root: the file carries them as
    // root and intermediate in the other order.
    ASSERT_EQ(identity->certificates.size(), 3u);
    EXPECT_EQ(identity->certificates[0], chain().der_of(test.leaf));
    EXPECT_EQ(identity->certificates[1], chain().der_of("developer-id-ca.pem"));
    EXPECT_EQ(identity->certificates[2], chain().der_of("root.pem"));

    EXPECT_THAT(identity->private_key_pem, StartsWith("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_TRUE(identity->private_key_pem.ends_with("-----END PRIVATE KEY-----\n"));
    EXPECT_EQ(public_key_of_private_key(identity->private_key_pem), public_key_of_certificate(test.leaf));
    testing::TempDirectory scratch;
    testing::write_file(scratch / "key.pem", identity->private_key_pem);
    EXPECT_THAT(testing::run_tool("openssl", {"pkey", "-in", scratch.file("key.pem"), "-noout", "-text"}),
                StartsWith(test.key_type));
  }
}

TEST(ReadP12, RefusesWhatIsNotAUsableDeveloperIdFileWithoutQuotingThePassword) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string password;
    ErrorKind kind;
    std::string text;  // the failure's text begins so
  };
  const std::string wrong = "Wr0ng-Pa55word-Text";
  for (const Case& test : std::vector<Case>{
           {"the wrong password", chain().bytes("application.p12"), wrong, ErrorKind::Refused,
            "The password does not open this .p12 file"},
           {"the wrong password on a legacy file", chain().bytes("application-legacy.p12"), wrong, ErrorKind::Refused,
            "The password does not open this .p12 file"},
           {"no password for a file that has one", chain().bytes("installer.p12"), "", ErrorKind::Refused,
            "The password does not open this .p12 file"},
           {"text", chain().bytes("not-a-p12"), "secret", ErrorKind::Malformed, "Not a .p12 (PKCS #12) file"},
           {"nothing", {}, "secret", ErrorKind::Malformed, "Not a .p12 (PKCS #12) file"},
           {"a certificate alone", chain().der_of("application.pem"), "secret", ErrorKind::Malformed,
            "Not a .p12 (PKCS #12) file"},
           {"a development identity", chain().bytes("development.p12"), "secret", ErrorKind::Refused,
            "\"Apple Development: Test Developer (TEAM123456)\" is not a Developer ID identity"},
           {"a key without its certificate", chain().bytes("mismatched.p12"), "secret", ErrorKind::Malformed,
            "The .p12 file holds no certificate for its private key"},
           {"certificates without a key", chain().bytes("certificates-only.p12"), "secret", ErrorKind::Malformed,
            "The .p12 file holds no private key"},
       }) {
    SCOPED_TRACE(test.name);
    auto identity = read_p12(test.bytes, test.password);
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error().kind, test.kind);
    EXPECT_THAT(identity.error().text, StartsWith(test.text));
    EXPECT_THAT(identity.error().text, Not(HasSubstr(wrong)));
  }

  // A file cut short is no file either.
  std::vector<std::uint8_t> cut = chain().bytes("application.p12");
  cut.resize(cut.size() / 2);
  auto identity = read_p12(cut, "secret");
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().kind, ErrorKind::Malformed);
}

// The legacy algorithms are the reader's own: after a legacy file was read,
// the process's default library context still offers no RC2.
TEST(ReadP12, KeepsTheLegacyProviderToItself) {
  ASSERT_TRUE(read_p12(chain().bytes("application-legacy.p12"), "secret").has_value());
  EVP_CIPHER* rc2 = EVP_CIPHER_fetch(nullptr, "RC2-40-CBC", nullptr);
  EXPECT_EQ(rc2, nullptr);
  EVP_CIPHER_free(rc2);
}

TEST(IdentityCertificate, NamesSha1sInEitherCase) {
  EXPECT_TRUE(looks_like_sha1("507841B25BD50D081381995F96B0B98EDE59712E"));
  EXPECT_TRUE(looks_like_sha1("507841b25bd50d081381995f96b0b98ede59712e"));
  EXPECT_FALSE(looks_like_sha1("507841B25BD50D081381995F96B0B98EDE59712"));
  EXPECT_FALSE(looks_like_sha1("507841B25BD50D081381995F96B0B98EDE59712EE"));
  EXPECT_FALSE(looks_like_sha1("507841B25BD50D081381995F96B0B98EDE59712G"));
  EXPECT_EQ(upper_case("ab12cd-Ef"), "AB12CD-EF");
  // The SHA-1 of "abc" (FIPS 180-2, appendix A).
  const std::string abc = "abc";
  EXPECT_EQ(sha1_hex(ByteView(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

}  // namespace
}  // namespace tollimerra::signing
