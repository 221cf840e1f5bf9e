/*
 * Runs the credential commands by name through a CommandRegistry and checks what comes back and
 * what was stored. The fixture joins an in-memory secret store, a temporary lock directory and a
 * loopback HTTP server into one CommandServices, from which the command table is made. A test
 * sends JSON arguments, then looks at the outcome, at the items in the store or at the
 * Authorization header that the server received. The server's answer and the store's faults are
 * set through fixture members between calls. Where other services are needed, a test builds its
 * own store and registry.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "commands/command_table.hpp"
#include "support/command_services.hpp"
#include "support/loopback_server.hpp"
#include "support/secret_store.memory.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"

namespace tollimerra {
namespace {

using testing::generate_key;
using testing::KeyKind;
using testing::pkcs8_pem;

// The credential commands through the registry, as the window and the
// command line call them, over an in-memory keychain and a loopback API.
class CredentialCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler reads the status and body anew for each request, so a test changes the answer by
    // assigning the members before its next call. Nothing locks them: they are set between calls,
    // and the header is read after invoke_and_wait has returned.
    api_.routes.Get("/v1/apps", [this](const httplib::Request& request, httplib::Response& response) {
      last_authorization_ = request.get_header_value("Authorization");
      response.status = api_status_;
      response.set_content(api_body_, "application/json");
    });
    api_.start();
    CommandServices context{.notary = testing::real_notary_access()};
    // The base address already ends in /v1, which is why the route above is registered as
    // /v1/apps.
    context.notary.endpoints.api_base_url = api_.url("/v1");
    context.credentials = std::make_shared<CredentialStore>(secrets_, lock_directory_.path());
    registry_ = std::make_unique<CommandRegistry>(make_command_table(context), runner_);
  }

  Outcome call(const std::string& command, const nlohmann::json& arguments = nlohmann::json::object()) {
    return registry_->invoke_and_wait(command, arguments);
  }

  // Expects the command to fail and returns its message. An unexpected success is recorded and
  // gives an empty string, so error() is not reached on an outcome that holds a value. Each
  // message compared through here has also had its kind checked as CommandFailed.
  std::string error_of(const std::string& command, const nlohmann::json& arguments) {
    auto outcome = call(command, arguments);
    EXPECT_FALSE(outcome.has_value()) << command << " " << arguments.dump();
    if (outcome) return {};
    EXPECT_EQ(outcome.error().kind, FailureKind::CommandFailed);
    return outcome.error().message;
  }

  // A failed listing is recorded and becomes a null Json, so a comparison in the caller fails as
  // well instead of reading a value that is not there.
  Json list() {
    auto outcome = call("list_credentials");
    EXPECT_TRUE(outcome.has_value());
    return outcome ? *outcome : Json();
  }

  // The issuer is derived from the key id, "KEY1" giving "issuer-KEY1", so a listing that mixed up
  // two entries would show it.
  static nlohmann::json key_arguments(const std::string& key_id, const std::string& p8,
                                      const std::string& label = "L") {
    return {{"p8Content", p8}, {"keyId", key_id}, {"issuerId", "issuer-" + key_id}, {"label", label}};
  }

  // Shared with the CredentialStore, so a test can read what the commands wrote, remove an item
  // behind their back or make a read fail.
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  testing::TempDirectory lock_directory_;
  testing::LoopbackServer api_;
  int api_status_ = 200;
  std::string api_body_ = R"({"data":[]})";
  std::string last_authorization_;
  ThreadPerTaskRunner runner_;
  // Declared after runner_, which it is built with: members are destroyed in reverse order, so the
  // registry is gone before the runner.
  std::unique_ptr<CommandRegistry> registry_;
};

TEST_F(CredentialCommandsTest, AddStoresTheTrimmedKeyWithoutMakingItActive) {
  const std::string p8 = pkcs8_pem(generate_key(KeyKind::P256));
  // Carriage return, spaces and line feeds surround the key, so that both ends need trimming.
  auto added = call("add_credential", key_arguments("KEY1", "\r\n  " + p8 + "\n\n"));
  ASSERT_TRUE(added.has_value()) << added.error().message;
  EXPECT_TRUE(added->is_null());

  // Comparing the whole text also fixes the order of the fields and shows that the listing carries
  // no key text.
  EXPECT_EQ(list().dump(), R"([{"key_id":"KEY1","issuer_id":"issuer-KEY1","label":"L","is_active":false}])");
  const auto items = secrets_->items();
  const auto stored = items.at({"tollimerra", "credential-p8:KEY1"});
  // The PEM text itself ends in a line feed, and trimming takes that one too, so the expected
  // value is the PEM up to its last character that is not a line feed.
  EXPECT_EQ(stored, p8.substr(0, p8.find_last_not_of('\n') + 1));
  EXPECT_FALSE(stored.starts_with('\r') || stored.ends_with('\n'));

  // A second add with the same identifier updates it in place.
  const std::string other = pkcs8_pem(generate_key(KeyKind::P256));
  // KEY2 is added before KEY1 is repeated, so that there is an order to keep: an update that
  // removed and appended would list KEY1 last.
  ASSERT_TRUE(call("add_credential", key_arguments("KEY2", other)).has_value());
  ASSERT_TRUE(call("add_credential", key_arguments("KEY1", other, "renamed")).has_value());
  EXPECT_EQ(list().dump(), R"([{"key_id":"KEY1","issuer_id":"issuer-KEY1","label":"renamed","is_active":false},)"
                           R"({"key_id":"KEY2","issuer_id":"issuer-KEY2","label":"L","is_active":false}])");
  EXPECT_EQ(secrets_->items().at({"tollimerra", "credential-p8:KEY1"}), other.substr(0, other.size() - 1));
}

TEST_F(CredentialCommandsTest, AddRefusesWhatIsNotAUsableKeyAndWritesNothing) {
  const std::string p384 = pkcs8_pem(generate_key(KeyKind::P384));
  const std::string rsa = pkcs8_pem(generate_key(KeyKind::Rsa2048));
  struct Case {
    std::string p8;
    std::string expected_prefix;
  };
  // Blank text gets the same message as empty text, so trimming comes before the emptiness check.
  // RSA and Ed25519 keys are refused while parsing, whereas a P-384 key parses and is refused when
  // a token is signed with it, so adding a key includes a trial signature.
  for (const auto& [p8, prefix] : std::vector<Case>{
           {"", "Invalid .p8 file: content is empty"},
           {" \n\t\r\n ", "Invalid .p8 file: content is empty"},
           {"not a key at all", "Failed to parse .p8 key: "},
           {rsa, "Failed to parse .p8 key: "},
           {pkcs8_pem(generate_key(KeyKind::Ed25519)), "Failed to parse .p8 key: "},
           {p384, "Failed to generate JWT: "},
       }) {
    const std::string message = error_of("add_credential", key_arguments("BAD", p8));
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    // The key's own text never travels in an error.
    if (p8.size() > 100) {
      // The PEM header line takes 28 characters with its line feed, so characters 30 to 69 lie in
      // the base64 body. The size condition keeps out the short cases, where substr(30) could
      // start past the end and throw.
      EXPECT_EQ(message.find(p8.substr(30, 40)), std::string::npos) << message;
    }
  }
  // Checked after all the cases: a refused key leaves neither its own item nor an entry in the
  // list.
  EXPECT_TRUE(secrets_->items().empty());
}

// The page hands over a path; the core reads the key, checks it as it checks
// pasted text, and stores it. Its text appears in no failure.
TEST_F(CredentialCommandsTest, AddFromFileReadsTheKeyAndChecksItLikePastedText) {
  const std::filesystem::path folder = lock_directory_.path() / "keys";
  std::filesystem::create_directories(folder);
  // Returns the path, so a case can create its file where it is listed. The stream is a temporary
  // that closes at the end of its statement, so the text is on disk before the path is handed out.
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return (folder / name).string();
  };
  const auto from_file = [](const std::string& key_id, const std::string& path) {
    return nlohmann::json{{"p8Path", path}, {"keyId", key_id}, {"issuerId", "issuer-" + key_id}, {"label", "L"}};
  };
  const std::string p8 = pkcs8_pem(generate_key(KeyKind::P256));
  auto added = call("add_credential_from_file", from_file("FILE1", write("AuthKey_FILE1.p8", "\n" + p8 + "\n")));
  ASSERT_TRUE(added.has_value()) << added.error().message;
  EXPECT_TRUE(added->is_null());
  EXPECT_EQ(list().dump(), R"([{"key_id":"FILE1","issuer_id":"issuer-FILE1","label":"L","is_active":false}])");
  EXPECT_EQ(secrets_->items().at({"tollimerra", "credential-p8:FILE1"}), p8.substr(0, p8.size() - 1));

  const std::string rsa = pkcs8_pem(generate_key(KeyKind::Rsa2048));
  struct Case {
    std::string path;
    std::string expected_prefix;
  };
  const std::string missing = (folder / "AuthKey_GONE.p8").string();
  const std::string fifo = (folder / "AuthKey_PIPE.p8").string();
  // The pipe has no writer, so a plain blocking open for reading would wait on it without end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // For the missing file and the folder only the text up to the colon is fixed, since the reason
  // after it may vary. The huge file holds 70 * 1024 = 71680 bytes.
  for (const auto& [path, prefix] : std::vector<Case>{
           {write("empty.p8", " \n"), "Invalid .p8 file: content is empty"},
           {write("rsa.p8", rsa), "Failed to parse .p8 key: "},
           {missing, "Failed to read .p8 file " + missing + ": "},
           {folder.string(), "Failed to read .p8 file " + folder.string() + ": "},
           {write("huge.p8", std::string(70 * 1024, 'A')),
            "Failed to read .p8 file " + (folder / "huge.p8").string() + ": too large for a .p8 key file"},
           // Neither blocks nor reads forever: only regular files are read.
           {fifo, "Failed to read .p8 file " + fifo + ": not a regular file"},
           {"/dev/zero", "Failed to read .p8 file /dev/zero: not a regular file"},
       }) {
    const std::string message = error_of("add_credential_from_file", from_file("BAD", path));
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_EQ(message.find(rsa.substr(30, 40)), std::string::npos) << message;
  }
  EXPECT_EQ(secrets_->items().size(), 2U) << "only the good key and the list were written";
}

TEST_F(CredentialCommandsTest, ActivateAndDeleteKeepTheActiveKeyConsistent) {
  ASSERT_TRUE(call("add_credential", key_arguments("KEY1", pkcs8_pem(generate_key(KeyKind::P256)))));
  // Key ids are compared with their case: "key1" does not find KEY1.
  EXPECT_EQ(error_of("set_active_credential", {{"keyId", "key1"}}), "Credential not found: key1");
  ASSERT_TRUE(call("set_active_credential", {{"keyId", "KEY1"}}));
  EXPECT_TRUE(list()[0]["is_active"].get<bool>());

  // Deleting an id that is not stored must also leave the active mark on KEY1 alone.
  ASSERT_TRUE(call("delete_credential", {{"keyId", "unknown"}}));  // not an error
  EXPECT_TRUE(list()[0]["is_active"].get<bool>());
  ASSERT_TRUE(call("delete_credential", {{"keyId", "KEY1"}}));
  EXPECT_EQ(list(), Json::array());
  EXPECT_FALSE(secrets_->items().contains({"tollimerra", "credential-p8:KEY1"}));
}

TEST_F(CredentialCommandsTest, TestMapsEveryOutcomeOfTheCheck) {
  const auto key = generate_key(KeyKind::P256);
  ASSERT_TRUE(call("add_credential", key_arguments("KEY1", pkcs8_pem(key))));

  auto connected = call("test_credential", {{"keyId", "KEY1"}});
  ASSERT_TRUE(connected.has_value()) << connected.error().message;
  EXPECT_EQ(connected->dump(), R"({"connected":true,"message":"Connected successfully"})");
  // A token's header is JSON starting with {" and those two bytes always begin "ey" in base64url,
  // so this shows that a token was sent without fixing its contents.
  EXPECT_TRUE(last_authorization_.starts_with("Bearer ey")) << last_authorization_;

  // A refusal by the service is still a successful command: the outcome holds a value with
  // connected set to false.
  api_status_ = 401;
  // The line feeds and the tab show that runs of white space in the answer become one space in the
  // message: "{\n\t" turns into "{ ".
  api_body_ = "{\n\t\"errors\": [{\"status\": \"401\"}]\n}";
  auto refused = call("test_credential", {{"keyId", "KEY1"}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(
      refused->dump(),
      R"({"connected":false,"message":"Connection test failed (HTTP 401): { \"errors\": [{\"status\": \"401\"}] }"})");

  // Errors before the request are the command's own failures.
  EXPECT_EQ(error_of("test_credential", {{"keyId", "KEY2"}}), "Credential not found: KEY2");
  // Takes away the key but leaves KEY1 in the list, which gives a different message from an id
  // that was never added.
  ASSERT_TRUE(secrets_->remove({"tollimerra", "credential-p8:KEY1"}).value());
  EXPECT_EQ(error_of("test_credential", {{"keyId", "KEY1"}}), ".p8 key not found for: KEY1");
}

TEST(CredentialCommandsNetwork, TestWithTheServiceUnreachableAnswersNotConnected) {
  auto secrets = std::make_shared<MemorySecretStore>();
  testing::TempDirectory lock_directory;
  CommandServices context{.notary = testing::real_notary_access()};
  // Nothing listens on this port, so the connection fails before any HTTP status exists. The add
  // below has to succeed all the same, so storing a key does not depend on the service.
  context.notary.endpoints.api_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/v1";
  context.credentials = std::make_shared<CredentialStore>(secrets, lock_directory.path());
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(context), runner);
  ASSERT_TRUE(registry.invoke_and_wait(
      "add_credential",
      {{"p8Content", pkcs8_pem(generate_key(KeyKind::P256))}, {"keyId", "K"}, {"issuerId", "I"}, {"label", ""}}));
  auto outcome = registry.invoke_and_wait("test_credential", {{"keyId", "K"}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE((*outcome)["connected"].get<bool>());
  EXPECT_TRUE((*outcome)["message"].get<std::string>().starts_with("Network error: ")) << outcome->dump();
}

TEST_F(CredentialCommandsTest, TheEnvironmentsKeyIsNamedAndTestedFromItsFileWithoutTheKeychain) {
  auto none = call("environment_credential");
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_TRUE(none->is_null());

  testing::TempDirectory folder;
  const std::string key_file = folder.file("AuthKey_ENV1.p8");
  std::ofstream(key_file) << pkcs8_pem(generate_key(KeyKind::P256));
  ::chmod(key_file.c_str(), 0600);
  // From here on a read of the stored list fails, so the successes below show that the
  // environment's key is served without it.
  secrets_->fail(MemorySecretStore::Operation::Read, "credentials-meta", "the keyring is locked");
  // Destroys the old registry first; the assignment below alone would build the new one while the
  // old one still existed.
  registry_.reset();
  CommandServices context{.notary = testing::real_notary_access()};
  context.notary.endpoints.api_base_url = api_.url("/v1");
  context.credentials = std::make_shared<CredentialStore>(secrets_, lock_directory_.path());
  // The environment's key is set before the command table is made from this context.
  context.credentials->use_environment_key(EnvironmentKey{key_file, "ENV1", "issuer-env"});
  registry_ = std::make_unique<CommandRegistry>(make_command_table(context), runner_);

  auto named = call("environment_credential");
  ASSERT_TRUE(named.has_value()) << named.error().message;
  // The answer names the key and where it came from, but gives neither the file's path nor its
  // text.
  EXPECT_EQ(named->dump(), R"({"key_id":"ENV1","issuer_id":"issuer-env","source":"environment"})");
  auto tested = call("test_credential", {{"keyId", "ENV1"}});
  ASSERT_TRUE(tested.has_value()) << tested.error().message;
  EXPECT_EQ(tested->dump(), R"({"connected":true,"message":"Connected successfully"})");
  EXPECT_TRUE(last_authorization_.starts_with("Bearer ey")) << last_authorization_;
  // Another key id is still looked up in the keychain.
  EXPECT_EQ(error_of("test_credential", {{"keyId", "KEY1"}}), "Keyring error: the keyring is locked");
}

TEST_F(CredentialCommandsTest, KeychainFailuresReachTheCallerUnchanged) {
  // The fault stays in force after it is first met, so both commands below run into it. The
  // store's own text follows the "Keyring error: " prefix unaltered.
  secrets_->fail(MemorySecretStore::Operation::Read, "credentials-meta", "the keyring is locked");
  EXPECT_EQ(error_of("list_credentials", nlohmann::json::object()), "Keyring error: the keyring is locked");
  EXPECT_EQ(error_of("set_active_credential", {{"keyId", "K"}}), "Keyring error: the keyring is locked");
}

}  // namespace
}  // namespace tollimerra
