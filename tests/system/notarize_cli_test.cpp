#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/notary_standin_fixture.hpp"

// The executable itself, as a user or a script runs it: keys in the session's
// real keychain, the stand-in chosen through the TOLLIMERRA_* variables, and
// the system temporary folder (TMPDIR) pointed at the fixture's private one.
namespace tollimerra::testing {
namespace {

class NotarizeCliTest : public NotaryStandinTest {
 protected:
  void SetUp() override {
    NotaryStandinTest::SetUp();
    clear_keychain();
  }
  void TearDown() override {
    clear_keychain();
    NotaryStandinTest::TearDown();
  }

  // secret-tool answers 1 when there was nothing to clear, so its status
  // says nothing here.
  static void clear_keychain() { (void)run_child({"secret-tool", "clear", "service", "tollimerra"}); }

  [[nodiscard]] ChildResult tollimerra(const std::vector<std::string>& call_arguments,
                                       const std::string& standard_input = {}) const {
    std::vector<std::string> arguments = {TOLLIMERRA_EXECUTABLE, "call"};
    arguments.insert(arguments.end(), call_arguments.begin(), call_arguments.end());
    EnvironmentChanges environment = standin().environment();
    environment.emplace_back("TMPDIR", temporary_.path().string());
    return run_child(arguments, standard_input, environment);
  }
};

// The key goes in on standard input, never in an argument; the bundle is
// archived in TMPDIR, uploaded under a signature the stand-in accepts, and
// the archive is gone when the identifier is printed.
TEST_F(NotarizeCliTest, KeyFromStandardInputSubmitsABundle) {
  const Json key = {{"p8Content", p8_content()}, {"keyId", key_id}, {"issuerId", issuer_id}, {"label", "CLI key"}};
  const ChildResult added = tollimerra({"add_credential", "-"}, key.dump());
  ASSERT_EQ(added.exit_status, 0) << added.standard_error;
  EXPECT_EQ(added.standard_output, "null\n");

  const ChildResult activated = tollimerra({"set_active_credential", Json{{"keyId", key_id}}.dump()});
  ASSERT_EQ(activated.exit_status, 0) << activated.standard_error;

  const ChildResult submitted =
      tollimerra({"submit_for_notarization", Json{{"filePath", make_bundle("My App.app").string()}}.dump()});
  ASSERT_EQ(submitted.exit_status, 0) << submitted.standard_error;
  EXPECT_EQ(submitted.standard_error, "");
  ASSERT_TRUE(submitted.standard_output.ends_with('\n'));
  const Json id = Json::parse(submitted.standard_output);
  ASSERT_TRUE(id.is_string()) << submitted.standard_output;
  EXPECT_EQ(submission(id.get<std::string>()).at("upload").at("matchesDeclaredSha256"), true);
  EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
}

// A command's failure is its text on standard error with status 1; a call
// the registry cannot make is a usage error with status 2.
TEST_F(NotarizeCliTest, FailuresAndUsageErrorsHaveTheirExitStatus) {
  struct Row {
    std::vector<std::string> arguments;
    int exit_status;
    std::string error;  // the whole of standard error, for command failures
  };
  const std::vector<Row> rows = {
      {{"check_status", R"({"submissionId":"any"})"},
       1,
       "No active credential. Please set an active API key first, or name one with TOLLIMERRA_API_KEY (the .p8 file's "
       "path), TOLLIMERRA_API_KEY_ID and TOLLIMERRA_API_ISSUER.\n"},
      {{"no_such_command"}, 2, ""},
      {{"check_status", "{}"}, 2, ""},
      {{"check_status", R"({"submissionId":5})"}, 2, ""},
      {{"check_status", R"(["any"])"}, 2, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front() + " " + (row.arguments.size() > 1 ? row.arguments[1] : ""));
    const ChildResult result = tollimerra(row.arguments);
    EXPECT_EQ(result.exit_status, row.exit_status) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_FALSE(result.standard_error.empty());
    if (row.exit_status == 1) {
      EXPECT_EQ(result.standard_error, row.error);
    }
  }
  EXPECT_EQ(recorded(), Json::array()) << "nothing may reach the service";
}

}  // namespace
}  // namespace tollimerra::testing
