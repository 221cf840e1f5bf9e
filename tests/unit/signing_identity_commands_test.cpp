/*
 * Exercises importing, listing and deleting signing identities by command name and checks the JSON
 * or the error that comes back. The fixture joins an identity store over an in-memory secret
 * store, a fake process runner and a command registry, and test certificates from a shared chain
 * supply both the .p12 input and the expected summaries. Answers and error messages alike are
 * gathered in one string as the calls are made, so a test can end by searching everything it was
 * told for key text or a password. A test that needs an identity from the environment rebuilds the
 * registry before its first call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "services/signing/p12_reader.hpp"
#include "support/fake_process_runner.hpp"
#include "support/secret_store.memory.hpp"
#include "support/signing_chain.hpp"
#include "support/temp_directory.hpp"
#include "support/text_lines.hpp"

// The signing identity commands as the window and `tollimerra call` reach
// them: through the command table, over an in-memory keychain.
namespace tollimerra {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::SigningChain;

// Made on first use and then shared by the tests of this process, so the input files and the
// expected values come from the same certificates. It is handed out as const because a change made
// by one test would show in the next.
const SigningChain& chain() {
  static const SigningChain made;
  return made;
}

// Members are destroyed in reverse order of declaration, so the registry goes first, before the
// runner and the lock folder it was built with. Keep registry_ below them when adding fields.
class SigningIdentityCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { make_registry(); }

  // Can be called again within a test: it replaces the registry and the identity store object but
  // hands over the same secrets_ and processes_, so stored items and installed fakes carry over.
  // Without an argument no environment identity is configured.
  void make_registry(signing::IdentityVariables variables = {}) {
    auto store = std::make_shared<signing::IdentityStore>(secrets_, locks_.path());
    CommandServices services{.processes = processes_};
    services.signing_identities = std::make_shared<signing::SigningIdentities>(store, std::move(variables));
    registry_ = std::make_unique<CommandRegistry>(make_command_table(services), runner_);
  }

  // Records the answer before the test looks at it, the JSON text on success and the message on
  // failure. Tests that check for leaks must come through here, since a direct call on the
  // registry would leave answers_ without that text.
  Outcome call(const std::string& command, const Json& arguments = Json::object()) {
    Outcome outcome = registry_->invoke_and_wait(command, arguments);
    answers_ += outcome ? outcome->dump() : outcome.error().message;
    return outcome;
  }

  // Builds the expected summary from the certificate file itself, so comparing whole objects also
  // fails when a command adds a field, such as one holding key material.
  static Json summary_json(const std::string& leaf, const std::string& kind) {
    return Json{{"identity", chain().subject_common_name(leaf)},
                {"kind", kind},
                {"teamId", chain().team_id()},
                {"sha1", chain().sha1_of(leaf)},
                {"notAfter", chain().not_after(leaf)}};
  }

  // Every line of the private keys of the chain: none may appear in any
  // answer.
  static void expect_no_key_text(const std::string& text) {
    for (const char* key : {"application.key", "installer.key", "application-ec.key"}) {
      for (const std::string& line : testing::lines_of(testing::read_file(chain().path(key)))) {
        // The armour lines are skipped here because they hold no key data; the check for "PRIVATE
        // KEY" after the loop covers them. The remaining lines are compared one by one, so even a
        // single leaked line of a key fails the test.
        if (line.starts_with("-----")) continue;
        EXPECT_THAT(text, Not(HasSubstr(line)));
      }
    }
    EXPECT_THAT(text, Not(HasSubstr("PRIVATE KEY")));
  }

  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<testing::FakeProcessRunner> processes_ = std::make_shared<testing::FakeProcessRunner>();
  testing::TempDirectory locks_;
  ThreadPerTaskRunner runner_;
  std::unique_ptr<CommandRegistry> registry_;
  // Grows over the whole test and is not cleared when make_registry is called again.
  std::string answers_;
};

TEST_F(SigningIdentityCommandsTest, ImportListAndDeleteAnswerSummariesOnly) {
  auto imported = call("import_signing_identity",
                       {{"p12Path", chain().path("application-legacy.p12").string()}, {"password", "secret"}});
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  EXPECT_EQ(*imported, summary_json("application.pem", "application"));
  imported =
      call("import_signing_identity", {{"p12Path", chain().path("installer.p12").string()}, {"password", "secret"}});
  ASSERT_TRUE(imported.has_value()) << imported.error().message;

  auto listed = call("signing_identities");
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  // Arrays compare by position, so this fixes the order as well: the application identity comes
  // before the installer one.
  EXPECT_EQ(*listed,
            Json::array({summary_json("application.pem", "application"), summary_json("installer.pem", "installer")}));

  // Without `security`, the identities' list stands in for its Application
  // identities; nothing is run.
  auto names = call("list_signing_identities");
  ASSERT_TRUE(names.has_value()) << names.error().message;
  // The installer identity was imported too but must be absent here, since this command answers
  // names for signing code and not packages.
  EXPECT_EQ(*names, Json::array({chain().subject_common_name("application.pem")}));
  EXPECT_TRUE(processes_->calls.empty());

  // Deleting with the digest in lower case shows that letter case does not matter when an identity
  // is looked up. The cast to unsigned char is needed because tolower is undefined for negative
  // char values.
  std::string lower_sha1 = chain().sha1_of("application.pem");
  for (char& c : lower_sha1) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto deleted = call("delete_signing_identity", {{"sha1", lower_sha1}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  EXPECT_TRUE(deleted->is_null());
  listed = call("signing_identities");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, Json::array({summary_json("installer.pem", "installer")}));

  // Deleting the same digest twice is an error and not a silent success. The message repeats the
  // digest as the caller wrote it, here in lower case.
  auto unknown = call("delete_signing_identity", {{"sha1", lower_sha1}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, FailureKind::CommandFailed);
  EXPECT_EQ(unknown.error().cause, ErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "No signing identity with the SHA-1 " + lower_sha1 + " is in the keychain");
  expect_no_key_text(answers_);
}

TEST_F(SigningIdentityCommandsTest, ImportRefusesWhatCannotSignAndWritesNothing) {
  struct Case {
    std::string file;
    std::string password;
    std::string message;
  };
  const std::string missing = chain().path("absent.p12").string();
  // Each row fails at a different point: the password, the kind of certificate, the file format, a
  // path that does not exist, and a path that is a folder. The expected text is compared whole, so
  // the wording shown to the user is part of the contract.
  for (const Case& test : std::vector<Case>{
           {chain().path("application.p12").string(), "not-the-Pa55word", "The password does not open this .p12 file"},
           {chain().path("development.p12").string(), "secret",
            "\"Apple Development: Test Developer (TEAM123456)\" is not a Developer ID identity: only \"Developer ID "
            "Application: …\" and \"Developer ID Installer: …\" certificates sign for notarization"},
           {chain().path("not-a-p12").string(), "secret", "Not a .p12 (PKCS #12) file"},
           {missing, "secret", "Failed to read the .p12 file " + missing + ": No such file or directory"},
           {chain().path("").string(), "secret",
            "Failed to read the .p12 file " + chain().path("").string() + ": not a regular file"},
       }) {
    SCOPED_TRACE(test.file);
    auto refused = call("import_signing_identity", {{"p12Path", test.file}, {"password", test.password}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, FailureKind::CommandFailed);
    EXPECT_EQ(refused.error().message, test.message);
  }
  // The wrong password is an unusual word so that finding it in an answer could not be a
  // coincidence. The empty store then shows that none of the refused imports left something
  // behind.
  EXPECT_THAT(answers_, Not(HasSubstr("not-the-Pa55word")));
  EXPECT_TRUE(secrets_->items().empty());
}

TEST_F(SigningIdentityCommandsTest, TheEnvironmentIdentityIsListedWithoutAKeychainAndSecurityWinsWhereItExists) {
  make_registry(signing::IdentityVariables(chain().path("application-ec.p12").string(), "secret"));
  // The store behind the registry shares this object, so the failure takes effect although the
  // registry already exists. Listing must still succeed with the environment identity instead of
  // reporting the unreachable keychain.
  secrets_->make_unreachable("no session bus");
  auto listed = call("signing_identities");
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ(*listed, Json::array({summary_json("application-ec.pem", "application")}));
  auto names = call("list_signing_identities");
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, Json::array({chain().subject_common_name("application-ec.pem")}));
  expect_no_key_text(answers_);

  // The tool is installed after the registry was built and the next call already uses it, so the
  // choice is made on each call and not once at construction. The answer then holds the quoted
  // name from the tool's output, and the environment identity is no longer in it.
  processes_->install("security", [](const testing::FakeProcessRunner::Call&) {
    return testing::exited(0, "  1) 0A1B \"Developer ID Application: From Security (T1)\"\n");
  });
  names = call("list_signing_identities");
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, Json::array({"Developer ID Application: From Security (T1)"}));
}

}  // namespace
}  // namespace tollimerra
