#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/command_line_fixture.hpp"
#include "support/key_text_forms.hpp"
#include "support/text_lines.hpp"

// How the executable answers on a CI runner when the key is given wrongly or
// not at all: no D-Bus session, no display, and whatever the case sets of
// the three TOLLIMERRA_API_KEY* variables.
namespace tollimerra::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class KeyVariablesCliTest : public CommandLineStandinTest {
 protected:
  // `tollimerra ARGUMENTS…` with the stand-in's settings and `variables`,
  // neither a session bus nor a display in reach.
  // With `bus_address`, the session bus is looked for there instead of
  // nowhere; the runtime folder never holds one.
  [[nodiscard]] ChildResult on_runner(const std::vector<std::string>& arguments, const EnvironmentChanges& variables,
                                      const std::string& bus_address = {}) const {
    std::vector<std::string> command = {
        "env",     "-u", "DBUS_SESSION_BUS_ADDRESS", "-u",
        "DISPLAY", "-u", "WAYLAND_DISPLAY",          "XDG_RUNTIME_DIR=" + work_.path().string()};
    if (!bus_address.empty()) command.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
    command.emplace_back(TOLLIMERRA_EXECUTABLE);
    command.insert(command.end(), arguments.begin(), arguments.end());
    EnvironmentChanges environment = standin().environment();
    environment.emplace_back("TMPDIR", temporary_.path().string());
    environment.insert(environment.end(), variables.begin(), variables.end());
    return run_child(command, {}, environment);
  }
};

// The key text pasted into the key id variable (the variables mixed up) is
// refused as a usage error before anything could quote it, in every form
// users paste it in. TOLLIMERRA_API_KEY itself takes the key text.
TEST_F(KeyVariablesCliTest, KeyTextInTheKeyIdVariableIsAUsageErrorThatPrintsNoneOfIt) {
  const std::string bundle = make_bundle("My App.app").string();
  const std::vector<std::vector<std::string>> commands = {{"history"}, {"submit", bundle}, {"call", "get_history"}};
  for (const KeyTextForm& form : key_text_forms(p8_content())) {
    for (const std::vector<std::string>& arguments : commands) {
      SCOPED_TRACE(form.name + ", " + arguments.front());
      const ChildResult refused = on_runner(arguments, {{"TOLLIMERRA_API_KEY", key_file_.string()},
                                                        {"TOLLIMERRA_API_KEY_ID", form.value},
                                                        {"TOLLIMERRA_API_ISSUER", std::string(issuer_id)}});
      EXPECT_EQ(refused.exit_status, 2);
      EXPECT_EQ(refused.standard_output, "");
      const std::vector<std::string> errors = lines_of(refused.standard_error);
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.front(),
                "tollimerra: TOLLIMERRA_API_KEY_ID holds key text, not the key's identifier: write the key to a "
                "file (umask 077) and set TOLLIMERRA_API_KEY to that file's path");
      EXPECT_THAT(refused.standard_error, Not(HasSubstr("PRIVATE KEY")));
      for (const std::string& fragment : key_text_fragments(form.value)) {
        ASSERT_THAT(refused.standard_error, Not(HasSubstr(fragment)));
      }
    }
  }
  EXPECT_EQ(recorded(), Json::array()) << "nothing may reach the service";
}

// With no key variables and no keychain in reach, the first and only error
// names the three variables, and nothing is said of a submission before it.
TEST_F(KeyVariablesCliTest, WithoutAKeychainTheMissingKeyNamesTheVariables) {
  const std::string bundle = make_bundle("My App.app").string();
  const std::vector<std::vector<std::string>> commands = {
      {"submit", bundle}, {"status", "any"}, {"call", "check_status", R"({"submissionId":"any"})"}};
  for (const std::string& bus : {std::string(), "unix:path=" + (work_ / "no-bus").string()}) {
    for (const std::vector<std::string>& arguments : commands) {
      SCOPED_TRACE((bus.empty() ? "no bus address, " : "a bus address with nothing there, ") + arguments.front());
      const ChildResult failed = on_runner(arguments, {}, bus);
      EXPECT_EQ(failed.exit_status, 1);
      EXPECT_EQ(failed.standard_output, "");
      const std::vector<std::string> errors = lines_of(failed.standard_error);
      ASSERT_EQ(errors.size(), 1u) << failed.standard_error;
      EXPECT_THAT(errors.front(),
                  ::testing::StartsWith("No API key: name one with TOLLIMERRA_API_KEY (the .p8 file's "
                                        "path), TOLLIMERRA_API_KEY_ID and TOLLIMERRA_API_ISSUER, or "
                                        "add one to the keychain (the keychain could not be reached: "));
      EXPECT_THAT(errors.front(), Not(HasSubstr("Keyring error")));
    }
  }
  EXPECT_EQ(recorded(), Json::array()) << "nothing may reach the service";
}

}  // namespace
}  // namespace tollimerra::testing
