#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/signing/identity_document.hpp"
#include "services/signing/identity_store.hpp"
#include "services/signing/p12_reader.hpp"
#include "services/signing/signing_identities.hpp"
#include "support/child_process.hpp"
#include "support/secret_store.memory.hpp"
#include "support/signing_chain.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::signing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::SigningChain;
using Op = MemorySecretStore::Operation;

const SigningChain& chain() {
  static const SigningChain made;
  return made;
}

SigningIdentity identity_of(const std::string& file) {
  auto identity = read_p12(chain().bytes(file), "secret");
  EXPECT_TRUE(identity.has_value()) << file << ": " << identity.error();
  return identity.value_or(SigningIdentity{});
}

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class IdentityStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  testing::TempDirectory locks_;
  std::shared_ptr<IdentityStore> store_ = std::make_shared<IdentityStore>(secrets_, locks_.path());
  const SigningIdentity application_ = identity_of("application.p12");
  const SigningIdentity installer_ = identity_of("installer.p12");
  const SigningIdentity application_ec_ = identity_of("application-ec.p12");

  std::map<std::string, std::string> items() const {
    std::map<std::string, std::string> by_account;
    for (const auto& [address, value] : secrets_->items()) {
      EXPECT_EQ(address.first, "tollimerra");
      by_account[address.second] = value;
    }
    return by_account;
  }
  std::vector<IdentitySummary> list() {
    auto listed = store_->list();
    EXPECT_TRUE(listed.has_value()) << listed.error();
    return listed.value_or(std::vector<IdentitySummary>{});
  }
  void import(const SigningIdentity& identity) {
    auto imported = store_->import(identity);
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_EQ(*imported, identity.summary);
  }
};

TEST_F(IdentityStoreTest, ImportKeepsTheKeyAndChainInTheKeychainAndListsTheSummary) {
  EXPECT_TRUE(list().empty());
  import(application_);
  import(installer_);
  EXPECT_THAT(list(), ElementsAre(application_.summary, installer_.summary));

  const auto stored = items();
  ASSERT_EQ(stored.size(), 3u);
  // The list holds summaries only; each identity's item holds its key and
  // certificates as PEM blocks that openssl reads.
  EXPECT_THAT(stored.at("signing-identities"), Not(HasSubstr("PRIVATE KEY")));
  const std::string& item = stored.at("signing-identity:" + application_.summary.sha1);
  EXPECT_TRUE(item.starts_with(application_.private_key_pem));
  testing::TempDirectory scratch;
  testing::write_file(scratch / "item.pem", item);
  EXPECT_EQ(testing::run_tool("openssl", {"x509", "-in", scratch.file("item.pem"), "-noout", "-fingerprint", "-sha1"}),
            testing::run_tool("openssl", {"x509", "-in", chain().path("application.pem").string(), "-noout",
                                          "-fingerprint", "-sha1"}));

  // The same certificate again replaces its entry in place.
  import(application_);
  EXPECT_THAT(list(), ElementsAre(application_.summary, installer_.summary));
  EXPECT_EQ(items().size(), 3u);
}

TEST_F(IdentityStoreTest, FindsByEitherCaseOfTheSha1OrTheWholeNameAndNamesTheChoicesWhenAmbiguous) {
  import(application_);
  import(installer_);
  for (const std::string& name :
       {application_.summary.sha1, lower_case(application_.summary.sha1), application_.summary.identity}) {
    SCOPED_TRACE(name);
    auto found = store_->find(name);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->summary, application_.summary);
    EXPECT_EQ(found->private_key_pem, application_.private_key_pem);
    EXPECT_EQ(found->certificates, application_.certificates);
  }

  for (const std::string& unknown :
       {std::string("Developer ID Application: Someone Else (OTHER)"),
        std::string("0123456789ABCDEF0123456789ABCDEF01234567"), application_.summary.identity.substr(0, 30)}) {
    auto missing = store_->find(unknown);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.error().text, "No signing identity \"" + unknown + "\" is in the keychain");
  }

  // The EC identity has the RSA one's name: the name alone cannot choose.
  import(application_ec_);
  ASSERT_EQ(application_ec_.summary.identity, application_.summary.identity);
  auto ambiguous = store_->find(application_.summary.identity);
  ASSERT_FALSE(ambiguous.has_value());
  EXPECT_EQ(ambiguous.error().kind, ErrorKind::Usage);
  EXPECT_EQ(ambiguous.error().text, "Several signing identities are named \"" + application_.summary.identity +
                                        "\"; name one by its SHA-1: " + application_.summary.sha1 + ", " +
                                        application_ec_.summary.sha1);
  auto by_sha1 = store_->find(application_ec_.summary.sha1);
  ASSERT_TRUE(by_sha1.has_value()) << by_sha1.error();
  EXPECT_EQ(by_sha1->private_key_pem, application_ec_.private_key_pem);
}

TEST_F(IdentityStoreTest, RemovesBySha1InEitherCaseAndSaysWhenThereIsNone) {
  import(application_);
  import(installer_);
  ASSERT_TRUE(store_->remove(lower_case(application_.summary.sha1)).has_value());
  EXPECT_THAT(list(), ElementsAre(installer_.summary));
  EXPECT_EQ(items().count("signing-identity:" + application_.summary.sha1), 0u);

  auto again = store_->remove(application_.summary.sha1);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(again.error().text,
            "No signing identity with the SHA-1 " + application_.summary.sha1 + " is in the keychain");
  EXPECT_THAT(list(), ElementsAre(installer_.summary));

  // An item that an import stopped half way left, unlisted, goes as well.
  secrets_->fail(Op::Write, "signing-identities", "the keyring is locked");
  auto half = store_->import(application_);
  ASSERT_FALSE(half.has_value());
  EXPECT_EQ(half.error().text, "Keyring error: the keyring is locked");
  secrets_->clear_failures();
  EXPECT_THAT(list(), ElementsAre(installer_.summary));
  ASSERT_TRUE(store_->remove(application_.summary.sha1).has_value());
  EXPECT_EQ(items().count("signing-identity:" + application_.summary.sha1), 0u);
}

TEST_F(IdentityStoreTest, DamagedItemsAndKeychainFailuresAreReportedNotGuessedAround) {
  import(application_);
  import(installer_);
  const std::string application_item = "signing-identity:" + application_.summary.sha1;

  // One identity's item holding another's key and certificates.
  ASSERT_TRUE(
      secrets_->write({"tollimerra", application_item}, items().at("signing-identity:" + installer_.summary.sha1)));
  auto swapped = store_->find(application_.summary.sha1);
  ASSERT_FALSE(swapped.has_value());
  EXPECT_EQ(swapped.error().kind, ErrorKind::Malformed);
  EXPECT_EQ(swapped.error().text,
            "The keychain item of the signing identity " + application_.summary.sha1 + " holds another certificate");

  // An item emptied by another program.
  ASSERT_TRUE(secrets_->write({"tollimerra", application_item}, std::string()));
  auto empty = store_->find(application_.summary.sha1);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind, ErrorKind::Malformed);

  // The list names an identity whose item is gone.
  ASSERT_TRUE(secrets_->remove({"tollimerra", application_item}));
  auto gone = store_->find(application_.summary.identity);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
  EXPECT_THAT(gone.error().text, HasSubstr("holds no key for it; import its .p12 file again"));

  // A list that is not the list.
  ASSERT_TRUE(secrets_->write({"tollimerra", "signing-identities"}, "{\"identities\": 3}"));
  auto unreadable = store_->list();
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, ErrorKind::Malformed);
  EXPECT_THAT(unreadable.error().text, ::testing::StartsWith("Failed to parse the signing identity list: "));

  secrets_->fail(Op::Read, "signing-identities", "no such collection");
  auto failed = store_->list();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "Keyring error: no such collection");
}

TEST(IdentityItem, KeepsKeyAndChainAndRefusesAKeyThatIsNotTheLeafs) {
  const SigningIdentity application = identity_of("application.p12");
  const SigningIdentity installer = identity_of("installer.p12");
  auto text = identity_item_text(application);
  ASSERT_TRUE(text.has_value()) << text.error();
  auto parsed = parse_identity_item(*text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->summary, application.summary);
  EXPECT_EQ(parsed->private_key_pem, application.private_key_pem);
  EXPECT_EQ(parsed->certificates, application.certificates);

  const std::string foreign_key = installer.private_key_pem + text->substr(application.private_key_pem.size());
  auto mismatched = parse_identity_item(foreign_key);
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error().kind, ErrorKind::Malformed);
  EXPECT_EQ(mismatched.error().text,
            "The signing identity's keychain item is damaged: its private key does not belong to its certificate");
  // No failure quotes the key.
  const std::string key_line = installer.private_key_pem.substr(28, 64);
  EXPECT_THAT(mismatched.error().text, Not(HasSubstr(key_line)));

  for (const std::string& damaged :
       {std::string(), application.private_key_pem, text->substr(10),
        application.private_key_pem + "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"}) {
    auto refused = parse_identity_item(damaged);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Malformed);
    EXPECT_THAT(refused.error().text, ::testing::StartsWith("The signing identity's keychain item is damaged: "));
  }
}

// The identity of the TOLLIMERRA_SIGN_P12 variables beside the keychain's.
class SigningIdentitiesTest : public IdentityStoreTest {
 protected:
  SigningIdentities with_variables(std::optional<std::string> p12_file, std::optional<std::string> password) {
    return SigningIdentities(store_, IdentityVariables(std::move(p12_file), std::move(password)));
  }
};

TEST_F(SigningIdentitiesTest, TheEnvironmentIdentityIsListedAndFoundFirstAndNeverWritten) {
  import(installer_);
  SigningIdentities identities = with_variables(chain().path("application-ec.p12").string(), "secret");
  auto listed = identities.list();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_THAT(*listed, ElementsAre(application_ec_.summary, installer_.summary));

  for (const std::string& name : {application_ec_.summary.identity, lower_case(application_ec_.summary.sha1)}) {
    auto found = identities.find(name);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->summary, application_ec_.summary);
    EXPECT_EQ(found->private_key_pem, application_ec_.private_key_pem);
    EXPECT_EQ(found->certificates, application_ec_.certificates);
  }
  auto from_keychain = identities.find(installer_.summary.sha1);
  ASSERT_TRUE(from_keychain.has_value()) << from_keychain.error();
  EXPECT_EQ(from_keychain->summary, installer_.summary);
  EXPECT_EQ(items().size(), 2u) << "the environment's identity is not written to the keychain";

  // The same certificate in the keychain as well is listed once.
  import(application_ec_);
  listed = identities.list();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_THAT(*listed, ElementsAre(application_ec_.summary, installer_.summary));

  // Without a keychain, the environment's identity is all there is.
  secrets_->make_unreachable("Cannot autolaunch D-Bus without X11 $DISPLAY");
  listed = identities.list();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_THAT(*listed, ElementsAre(application_ec_.summary));
  EXPECT_TRUE(identities.find(application_ec_.summary.sha1).has_value());
  auto elsewhere = identities.find(installer_.summary.sha1);
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(elsewhere.error().text, "No signing identity \"" + installer_.summary.sha1 +
                                        "\" is in TOLLIMERRA_SIGN_P12 (the keychain could not be reached: Cannot "
                                        "autolaunch D-Bus without X11 $DISPLAY)");

  SigningIdentities keychain_only = with_variables(std::nullopt, std::nullopt);
  for (const auto& failed : {keychain_only.list().error(), keychain_only.find(installer_.summary.sha1).error()}) {
    EXPECT_EQ(failed.kind, ErrorKind::Unavailable);
    EXPECT_EQ(failed.text,
              "No signing identity: name one with TOLLIMERRA_SIGN_P12 (the .p12 file's path) and "
              "TOLLIMERRA_SIGN_P12_PASSWORD, or import one into the keychain (the keychain could not be reached: "
              "Cannot autolaunch D-Bus without X11 $DISPLAY)");
  }
}

TEST_F(SigningIdentitiesTest, TheEnvironmentFileIsReadAgainOnlyWhenItChanges) {
  testing::TempDirectory folder;
  const std::filesystem::path file = folder / "identity.p12";
  std::filesystem::copy_file(chain().path("application-ec.p12"), file);
  SigningIdentities identities = with_variables(file.string(), "secret");
  auto listed = identities.list();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_THAT(*listed, ElementsAre(application_ec_.summary));

  // Another identity in the same place is the one found next.
  std::filesystem::copy_file(chain().path("application.p12"), file, std::filesystem::copy_options::overwrite_existing);
  auto found = identities.find(application_.summary.sha1);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->private_key_pem, application_.private_key_pem);
  EXPECT_FALSE(identities.find(application_ec_.summary.sha1).has_value());

  // A file that went is missed at once, not answered from memory.
  std::filesystem::remove(file);
  auto missing = identities.find(application_.summary.sha1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().text, HasSubstr(file.string()));
}

TEST_F(SigningIdentitiesTest, VariablesThatNameNoIdentityFailWhenOneIsNeededWithoutQuotingSecrets) {
  import(installer_);
  const std::string base64_content(400, 'Q');
  struct Case {
    const char* name;
    std::optional<std::string> p12_file;
    std::optional<std::string> password;
    ErrorKind kind;
    std::string text;
  };
  for (const Case& test : std::vector<Case>{
           {"the file without its password", chain().path("application.p12").string(), std::nullopt, ErrorKind::Usage,
            "TOLLIMERRA_SIGN_P12 is set but TOLLIMERRA_SIGN_P12_PASSWORD is not; TOLLIMERRA_SIGN_P12 and "
            "TOLLIMERRA_SIGN_P12_PASSWORD name a signing identity together"},
           {"the password without its file", std::nullopt, "Pa55-Secret", ErrorKind::Usage,
            "TOLLIMERRA_SIGN_P12_PASSWORD is set but TOLLIMERRA_SIGN_P12 is not; TOLLIMERRA_SIGN_P12 and "
            "TOLLIMERRA_SIGN_P12_PASSWORD name a signing identity together"},
           {"the file's content in place of its path", base64_content, "Pa55-Secret", ErrorKind::Usage,
            "TOLLIMERRA_SIGN_P12 holds the content of a .p12 file, not its path: write it to a file (umask 077) and "
            "set TOLLIMERRA_SIGN_P12 to that file's path"},
           {"the wrong password", chain().path("application.p12").string(), "Pa55-Secret", ErrorKind::Refused,
            "TOLLIMERRA_SIGN_P12: The password does not open this .p12 file"},
           {"no such file", chain().path("absent.p12").string(), "Pa55-Secret", ErrorKind::FileSystem,
            "TOLLIMERRA_SIGN_P12: Failed to read the .p12 file " + chain().path("absent.p12").string() +
                ": No such file or directory"},
       }) {
    SCOPED_TRACE(test.name);
    SigningIdentities identities = with_variables(test.p12_file, test.password);
    for (const Error& failed : {identities.list().error(), identities.find(installer_.summary.sha1).error()}) {
      EXPECT_EQ(failed.kind, test.kind);
      EXPECT_EQ(failed.text, test.text);
      EXPECT_THAT(failed.text, Not(HasSubstr("Pa55-Secret")));
      EXPECT_THAT(failed.text, Not(HasSubstr("QQQQ")));
    }
  }
}

}  // namespace
}  // namespace tollimerra::signing
