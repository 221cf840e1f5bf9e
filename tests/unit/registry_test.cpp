/*
 * Drives a command registry through its two entrances: direct invocation, and the run_call front
 * end that reads JSON arguments and writes to streams. The RegistryTest cases use four small
 * commands that echo, return null, fail or block, so each kind of outcome can be produced on
 * demand. The CommandTable cases build the real table with default-constructed services and check
 * its names and its handling of bad arguments. A registry is given its runner at construction, so
 * the runner is declared first and outlives it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

#include "cli/call.hpp"
#include "commands/command_table.hpp"
#include "core/registry.hpp"

namespace tollimerra {
namespace {

// The future is shared because the lambda's capture is copied along with the Command when the
// vector is built from its initializer list. A plain std::future cannot be copied.
std::vector<Command> sample_commands(std::shared_future<void> release) {
  return {
      Command{"echo",
              {{"keyId", ArgumentType::String}},
              [](const Arguments& arguments) -> Result<Json> { return Json(arguments.string("keyId")); }},
      Command{"nothing", {}, [](const Arguments&) -> Result<Json> { return Json(nullptr); }},
      Command{"fails", {}, [](const Arguments&) -> Result<Json> { return failure("Credential not found: K\u00e9y"); }},
      Command{"waits",
              {},
              [release](const Arguments&) -> Result<Json> {
                release.wait();
                return Json("released");
              }},
  };
}

// Member order matters: registry_ is initialized from both release_ and runner_, so it comes last
// and is destroyed first.
class RegistryTest : public ::testing::Test {
 protected:
  std::promise<void> release_;
  ThreadPerTaskRunner runner_;
  CommandRegistry registry_{sample_commands(release_.get_future().share()), runner_};

  // Unblocks a "waits" body that is still running when a test ends early, before the members are
  // destroyed.
  void TearDown() override {
    try {
      // A test that has already released the promise makes this second set_value throw
      // std::future_error, which is expected and swallowed.
      release_.set_value();
    } catch (const std::future_error&) {
    }
  }
};

TEST_F(RegistryTest, ExtractsDeclaredArgumentsAndIgnoresUnknownKeys) {
  auto outcome = registry_.invoke_and_wait("echo", {{"keyId", "ABC"}, {"extra", 3}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, Json("ABC"));
}

TEST_F(RegistryTest, MissingArgumentsObjectCountsAsEmpty) {
  // A null value and an empty object must both pass for a command that declares no arguments.
  for (const auto& arguments : {nlohmann::json(), nlohmann::json::object()}) {
    auto outcome = registry_.invoke_and_wait("nothing", arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->is_null());
  }
}

TEST_F(RegistryTest, ArgumentErrorsNameCommandAndKeyAndDoNotRunTheBody) {
  struct Case {
    nlohmann::json arguments;
    std::string expected_fragment;
  };
  // The cases cover an absent key, a wrong type, an explicit null and a top-level array. Null
  // counts as a wrong type, not as a missing key, so its message differs from that of the empty
  // object.
  for (const auto& [arguments, fragment] : std::vector<Case>{
           {nlohmann::json::object(), "missing key keyId"},
           {{{"keyId", 5}}, "key keyId must be a string"},
           {{{"keyId", nullptr}}, "key keyId must be a string"},
           {nlohmann::json::array({"keyId"}), "must be a JSON object"},
       }) {
    auto outcome = registry_.invoke_and_wait("echo", arguments);
    ASSERT_FALSE(outcome.has_value()) << arguments.dump();
    EXPECT_EQ(outcome.error().kind, FailureKind::InvalidArguments);
    EXPECT_NE(outcome.error().message.find("echo"), std::string::npos) << outcome.error().message;
    EXPECT_NE(outcome.error().message.find(fragment), std::string::npos) << outcome.error().message;
  }
}

TEST_F(RegistryTest, UnknownNamesAreCaseSensitive) {
  auto outcome = registry_.invoke_and_wait("Echo", {{"keyId", "x"}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, FailureKind::UnknownCommand);
}

TEST_F(RegistryTest, BodyErrorReachesCallerUnchanged) {
  auto outcome = registry_.invoke_and_wait("fails", {});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, FailureKind::CommandFailed);
  EXPECT_EQ(outcome.error().message, "Credential not found: K\u00e9y");
}

TEST_F(RegistryTest, WaitingCommandDoesNotDelayOthers) {
  std::promise<Outcome> waiting;
  // Returns while the body is still blocked; the outcome arrives later through the callback, which
  // hands it to the local promise.
  registry_.invoke("waits", {}, [&](Outcome outcome) { waiting.set_value(std::move(outcome)); });
  // If commands shared one thread, the first echo would queue behind "waits" and this loop would
  // hang.
  for (int i = 0; i < 20; ++i) {
    auto outcome = registry_.invoke_and_wait("echo", {{"keyId", std::to_string(i)}});
    ASSERT_TRUE(outcome.has_value());
  }
  auto pending = waiting.get_future();
  // A zero wait only polls: timeout proves that "waits" was still blocked while all twenty echoes
  // finished.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Must come before pending.get(), which would otherwise block for good.
  release_.set_value();
  EXPECT_EQ(*pending.get(), Json("released"));
}

// The fourteen commands of the contract, the two that the page's first run
// added beside them (a key read from its file, the signing tools' presence)
// the three of the imported signing identities and the verification of a
// signature.
TEST(CommandTable, HoldsTheCommandsByExactName) {
  ThreadPerTaskRunner runner;
  // Empty services are enough here, since only the names are read and no command body runs.
  CommandRegistry registry(make_command_table(CommandServices{}), runner);
  std::vector<std::string> expected{"add_credential",
                                    "add_credential_from_file",
                                    "check_status",
                                    "code_signing_support",
                                    "codesign",
                                    "delete_credential",
                                    "delete_signing_identity",
                                    "environment_credential",
                                    "get_history",
                                    "get_log",
                                    "import_signing_identity",
                                    "list_credentials",
                                    "list_signing_identities",
                                    "run_workflow",
                                    "set_active_credential",
                                    "signing_identities",
                                    "staple",
                                    "submit_for_notarization",
                                    "test_credential",
                                    "validate_staple",
                                    "verify_signature"};
  // Compares order as well as content, so a new command needs an entry at its sorted place.
  // Sorting is by byte: "code_signing_support" precedes "codesign" because '_' is lower than 's'.
  EXPECT_EQ(registry.names(), expected);
}

// A NUL ends the text at the system call, so a checked path and the path
// acted on would differ; every string argument of every command refuses it.
TEST(CommandTable, StringArgumentsWithNulAreArgumentErrorsNamingCommandAndKey) {
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(CommandServices{}), runner);
  for (const auto& name : registry.names()) {
    const auto specs = registry.arguments(name);
    for (const auto& poisoned_spec : specs) {
      const std::string& poisoned = poisoned_spec.key;
      nlohmann::json arguments = nlohmann::json::object();
      // Every key gets a valid value first, so the poisoned one is the only possible cause of the
      // error.
      for (const auto& spec : specs) arguments[spec.key] = "ok";
      // The explicit length carries the string past the embedded NUL; built from the bare literal
      // it would end at "/some/dir".
      arguments[poisoned] = std::string("/some/dir\0/Innocent.app", 24);
      auto outcome = registry.invoke_and_wait(name, arguments);
      ASSERT_FALSE(outcome.has_value()) << name << " " << poisoned;
      EXPECT_EQ(outcome.error().kind, FailureKind::InvalidArguments) << name << " " << poisoned;
      EXPECT_EQ(outcome.error().message,
                "invalid args for command " + name + ": key " + poisoned + " must not contain a NUL character");
    }
  }
}

TEST(CommandTable, CallAnswersExitTwoForNulAndForNestingBeyondTheLimit) {
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(CommandServices{}), runner);
  // The brackets balance, so the text is well-formed JSON and depth is the only ground for
  // refusing it.
  const std::string deep = R"({"filePath":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string errors;
  };
  for (const auto& test : std::vector<Case>{
           {{"submit_for_notarization", R"({"filePath":"/etc/passwd\u0000.zip"})"},
            "",
            "invalid args for command submit_for_notarization: key filePath must not contain a NUL character\n"},
           {{"codesign", "-"},
            R"({"appPath":"/a.app\u0000/b","identity":"I"})",
            "invalid args for command codesign: key appPath must not contain a NUL character\n"},
           {{"submit_for_notarization", "-"},
            deep,
            "tollimerra call: ARGS: the JSON text nests deeper than 256 levels\n"},
       }) {
    std::istringstream input(test.input);
    std::ostringstream output;
    std::ostringstream errors;
    EXPECT_EQ(run_call(registry, test.arguments, input, output, errors), CallExit::UsageError);
    EXPECT_EQ(output.str(), "");
    EXPECT_EQ(errors.str(), test.errors);
  }
}

TEST_F(RegistryTest, CallWritesCompactJsonAndMapsExitStatus) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    CallExit exit;
    std::string output;
    std::string errors;
  };
  // Results go to output and messages to errors, each ending in a newline, and the other stream
  // stays empty. In the first case the JSON a\"b is parsed to a"b, echoed, and escaped again on
  // output. Leaving out ARGS is allowed, as "nothing" shows.
  for (const auto& test : std::vector<Case>{
           {{"echo", R"({"keyId":"a\"b"})"}, "", CallExit::Success, "\"a\\\"b\"\n", ""},
           {{"echo", "-"}, R"({"keyId":"from stdin"})", CallExit::Success, "\"from stdin\"\n", ""},
           {{"nothing"}, "", CallExit::Success, "null\n", ""},
           {{"fails"}, "", CallExit::CommandFailed, "", "Credential not found: K\u00e9y\n"},
           {{"echo", "[1]"}, "", CallExit::UsageError, "", "tollimerra call: ARGS must be one JSON object\n"},
           {{"echo", "{not json"}, "", CallExit::UsageError, "", "tollimerra call: ARGS must be one JSON object\n"},
           {{"missing"}, "", CallExit::UsageError, "", "command missing not found\n"},
           {{}, "", CallExit::UsageError, "", "usage: tollimerra call COMMAND [ARGS|-]\n"},
       }) {
    std::istringstream input(test.input);
    std::ostringstream output;
    std::ostringstream errors;
    EXPECT_EQ(run_call(registry_, test.arguments, input, output, errors), test.exit);
    EXPECT_EQ(output.str(), test.output);
    EXPECT_EQ(errors.str(), test.errors);
  }
}

}  // namespace
}  // namespace tollimerra
