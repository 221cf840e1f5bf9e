/*
 * Covers code signing and stapling from the text parsers up to the commands the user interface
 * calls. Small tables check the reading of identity listings, the test for available tools and the
 * rewriting of paths. The command tests then send JSON through a registry to a fake process runner
 * and check both the command line that was run and the answer or message made from the tool's
 * outcome. A last test covers the stapler that works without Apple's tool, with an HTTP client
 * factory that always fails so that no network is touched.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/code_signing.hpp"
#include "commands/command_table.hpp"
#include "commands/stapler.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "platform/plist_reader.hpp"
#include "platform/process.hpp"
#include "services/workflow/apple_tools.hpp"
#include "support/fake_process_runner.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra {
namespace {

using testing::exited;
using testing::FakeProcessRunner;
using Strings = std::vector<std::string>;

// On a line holding the marker "Developer ID Application", the name is what stands between the
// first and the last quote. That is why inner quotes survive, why the marker may stand outside the
// quotes, and why "" gives an empty name. A line with fewer than two quotes adds nothing.
TEST(ParseSigningIdentities, KeepsTheQuotedNamesOfDeveloperIdApplicationLines) {
  struct Case {
    const char* name;
    std::string output;
    Strings expected;
  };
  // The carriage return case shows the first-to-last rule at work: only a line feed ends a line,
  // so the text runs from the first quote across both names to the quote after B. Names are
  // neither sorted nor made unique, so a name listed twice is answered twice.
  const std::vector<Case> cases{
      {"typical listing",
       "  1) 0A1B2C \"Developer ID Application: Example Corp (TEAM123456)\"\n"
       "  2) 3D4E5F \"Apple Development: dev@example.com (ABCDE12345)\"\n"
       "  3) 6A7B8C \"Developer ID Installer: Example Corp (TEAM123456)\"\n"
       "     3 valid identities found\n",
       {"Developer ID Application: Example Corp (TEAM123456)"}},
      {"duplicates stay, in line order",
       "1) A \"Developer ID Application: B (T2)\"\n2) A \"Developer ID Application: A (T1)\"\n"
       "3) A \"Developer ID Application: B (T2)\"\n",
       {"Developer ID Application: B (T2)", "Developer ID Application: A (T1)", "Developer ID Application: B (T2)"}},
      {"inner quotes are kept",
       "1) A \"Developer ID Application: The \"Best\" Co (T1)\"\n",
       {"Developer ID Application: The \"Best\" Co (T1)"}},
      {"no quote or a single quote gives nothing",
       "1) A Developer ID Application: Unquoted (T1)\n2) A \"Developer ID Application: Half (T2)\n",
       {}},
      {"the marker may stand outside the quotes; nothing is trimmed",
       "1) A \" Some Name \" (Developer ID Application)\n2) A \"\" Developer ID Application\n",
       {" Some Name ", ""}},
      {"the marker is case-sensitive", "1) A \"developer id application: Lower (T1)\"\n", {}},
      {"CRLF endings and a last line without terminator",
       "1) A \"Developer ID Application: One (T1)\"\r\n2) A \"Developer ID Application: Two (T2)\"",
       {"Developer ID Application: One (T1)", "Developer ID Application: Two (T2)"}},
      {"a carriage return inside a line is no line break",
       "1) A \"Developer ID Application: A\r(T1)\"\r\"Apple Development: B\"\n",
       {"Developer ID Application: A\r(T1)\"\r\"Apple Development: B"}},
      {"empty output", "", {}},
      {"no matching line", "     0 valid identities found\n", {}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(parse_signing_identities(test.output), test.expected) << test.name;
  }
}

// Without the built-in signer, signing is offered only where both of Apple's
// tools can be started; the reason names the first one missing, codesign
// before security. With it, signing is offered whatever is installed.
TEST(CodeSigningSupport, NeedsCodesignAndSecurityOrTheBuiltInSigner) {
  // An empty installed list stands for a system without Apple's tools. The row with codesign and
  // xcrun shows that another tool does not make up for the missing security.
  struct Case {
    std::vector<std::string> installed;
    bool built_in_signer;
    Json expected;
  };
  // The reason is present as null and not left out, because the comparison is over the whole JSON
  // object.
  const Json available{{"available", true}, {"reason", nullptr}};
  for (const auto& test : std::vector<Case>{
           {{"codesign", "security"}, false, available},
           {{},
            false,
            Json{{"available", false},
                 {"reason", "Code signing needs Apple's codesign, which this system does not have"}}},
           {{"security"},
            false,
            Json{{"available", false},
                 {"reason", "Code signing needs Apple's codesign, which this system does not have"}}},
           {{"codesign", "xcrun"},
            false,
            Json{{"available", false},
                 {"reason", "Code signing needs Apple's security, which this system does not have"}}},
           {{}, true, available},
       }) {
    // A new runner for each row keeps tools installed for one row from counting in the next.
    FakeProcessRunner processes;
    // The handlers return an empty output that is never looked at; what counts is that the tool
    // can be found.
    for (const auto& tool : test.installed)
      processes.install(tool, [](const FakeProcessRunner::Call&) { return ProcessOutput{}; });
    EXPECT_EQ(code_signing_support(processes, test.built_in_signer), test.expected) << test.expected.dump();
    EXPECT_TRUE(processes.calls.empty()) << "nothing is run to find out";
  }
}

// A tool would read an argument with a leading dash as an option. Putting "./" in front names the
// same file but no longer starts with a dash: "-rf" becomes "./-rf". Absolute paths, paths with
// the dash further in, and the empty path do not start with one and stay as they are.
TEST(SafePathArgument, OnlyRelativePathsThatLookLikeOptionsChange) {
  struct Case {
    const char* path;
    const char* argument;
  };
  for (const auto& test : std::vector<Case>{
           {"-rf", "./-rf"},
           {"--deep", "./--deep"},
           {"-", "./-"},
           {"-dir/My App.app", "./-dir/My App.app"},
           {"/-rf", "/-rf"},
           {"./-rf", "./-rf"},
           {"My App.app", "My App.app"},
           {"dir/-rf", "dir/-rf"},
           {"", ""},
       }) {
    EXPECT_EQ(safe_path_argument(test.path), test.argument) << test.path;
  }
}

// The four commands as the user interface reaches them: through the command
// table, with the tools replaced by scripted fakes.
class StaplerCommandsTest : public ::testing::Test {
 protected:
  // Tests may put a new runner here between calls, since call() reads this pointer each time.
  std::shared_ptr<FakeProcessRunner> processes_ = std::make_shared<FakeProcessRunner>();
  ThreadPerTaskRunner runner_;

  // The answer is captured by copy, so it outlives the caller's value and is given again on each
  // run of the program.
  void install(const std::string& program, Result<ProcessOutput> answer) {
    processes_->install(program, [answer](const FakeProcessRunner::Call&) { return answer; });
  }
  // Builds a registry for this one call, so the command sees whatever runner processes_ holds at
  // that moment. Waiting for the outcome lets the registry be destroyed when the function returns.
  Outcome call(std::string_view name, const Json& arguments) {
    CommandRegistry registry(make_command_table(CommandServices{.processes = processes_}), runner_);
    return registry.invoke_and_wait(name, arguments);
  }
};

// The arguments are compared as a list and not as one joined string, so a path with spaces must
// arrive as a single element and without added quotes.
TEST_F(StaplerCommandsTest, RunsEachToolWithItsExactCommandLine) {
  struct Case {
    const char* command;
    Json arguments;
    std::string program;
    Strings expected;
  };
  // The identity of a single space shows that this value is handed on unchanged, neither trimmed
  // nor refused as blank. The path beside it is rewritten, because it would otherwise be taken for
  // an option.
  const std::vector<Case> cases{
      {"list_signing_identities", Json::object(), "security", {"find-identity", "-v", "-p", "codesigning"}},
      {"codesign",
       {{"appPath", "/Users/me/My App.app"}, {"identity", "Developer ID Application: Example (TEAM123456)"}},
       "codesign",
       {"--deep", "--force", "--options", "runtime", "--sign", "Developer ID Application: Example (TEAM123456)",
        "--timestamp", "/Users/me/My App.app"}},
      {"staple", {{"appPath", "/Users/me/My App.app"}}, "xcrun", {"stapler", "staple", "/Users/me/My App.app"}},
      {"validate_staple",
       {{"appPath", "/Users/me/My App.app"}},
       "xcrun",
       {"stapler", "validate", "/Users/me/My App.app"}},
      // A relative path that looks like an option is made unmistakably a path.
      {"codesign",
       {{"appPath", "-rf.app"}, {"identity", " "}},
       "codesign",
       {"--deep", "--force", "--options", "runtime", "--sign", " ", "--timestamp", "./-rf.app"}},
      {"staple", {{"appPath", "--deep"}}, "xcrun", {"stapler", "staple", "./--deep"}},
      {"validate_staple", {{"appPath", "-"}}, "xcrun", {"stapler", "validate", "./-"}},
  };
  install("security", exited(0));
  install("codesign", exited(0));
  install("xcrun", exited(0));
  for (const auto& test : cases) {
    // The three fakes stay installed for the whole loop and only the record of calls is emptied,
    // so the count of one below belongs to this row alone.
    processes_->calls.clear();
    auto outcome = call(test.command, test.arguments);
    ASSERT_TRUE(outcome.has_value()) << test.command << ": " << outcome.error().message;
    // Fatal on purpose: the next lines read the first call, which would not exist if the command
    // had run nothing.
    ASSERT_EQ(processes_->calls.size(), 1U) << test.command;
    EXPECT_EQ(processes_->calls[0].program, test.program) << test.command;
    EXPECT_EQ(processes_->calls[0].arguments, test.expected) << test.command;
  }
}

TEST_F(StaplerCommandsTest, AnswersAndFailureTextsFollowTheToolsOutcome) {
  // A process ended by a signal, with no exit status set by the test. It must count as a failure,
  // and validate_staple must answer false for it.
  ProcessOutput killed;
  killed.signal = 9;
  killed.standard_error = "killed";
  struct Case {
    const char* name;
    std::string command;
    std::string program;
    // A failure here means the tool could not be started, while a ProcessOutput means it ran,
    // whatever its exit status. The commands word these two differently: "Failed to run codesign"
    // against "Code signing failed".
    Result<ProcessOutput> tool;
    Result<Json> expected;
  };
  // One object serves all rows. Commands that have no use for the identity or the path still get
  // them, and the expected answers show that such extra members are not refused.
  const Json app = {{"appPath", "/Apps/A.app"}, {"identity", "Developer ID Application: A (T1)"}};
  // A failure text is the prefix, standard output, one space and standard error. With "out" and
  // "err" that gives "Code signing failed: out err"; with empty output the joining space stays,
  // hence the two spaces before "err". Bytes that are not valid UTF-8, such as the lone 0xFF or
  // the cut-off 0xC3, each become U+FFFD, so the message can still be put into JSON.
  const std::vector<Case> cases{
      {"codesign cannot start", "codesign", "codesign", failure("Permission denied"),
       failure("Failed to run codesign: Permission denied")},
      {"codesign fails", "codesign", "codesign", exited(1, "out", "err"), failure("Code signing failed: out err")},
      {"codesign fails with only standard error", "codesign", "codesign", exited(1, "", "err"),
       failure("Code signing failed:  err")},
      {"codesign output is decoded leniently", "codesign", "codesign", exited(3, "o\xff", "e\xc3"),
       failure("Code signing failed: o\uFFFD e\uFFFD")},
      {"codesign ended by a signal", "codesign", "codesign", killed, failure("Code signing failed:  killed")},
      {"codesign succeeds", "codesign", "codesign", exited(0, "out", "err"), Json(nullptr)},
      {"staple cannot start", "staple", "xcrun", failure("No such file or directory"),
       failure("Failed to run xcrun stapler: No such file or directory")},
      {"staple fails", "staple", "xcrun", exited(65, "Processing: A.app", "CloudKit query failed"),
       failure("Stapling failed: Processing: A.app CloudKit query failed")},
      {"staple succeeds", "staple", "xcrun", exited(0), Json(nullptr)},
      {"validate cannot start", "validate_staple", "xcrun", failure("No such file or directory"),
       failure("Failed to run xcrun stapler: No such file or directory")},
      {"validate succeeds", "validate_staple", "xcrun", exited(0), Json(true)},
      {"validate fails: false, not an error", "validate_staple", "xcrun", exited(65, "", "does not have a ticket"),
       Json(false)},
      {"validate ended by a signal", "validate_staple", "xcrun", killed, Json(false)},
      {"security cannot start", "list_signing_identities", "security", failure("Permission denied"),
       failure("Failed to list identities: Permission denied")},
      {"security fails: its output still counts", "list_signing_identities", "security",
       exited(1, "1) A \"Developer ID Application: A (T1)\"\n", "keychain locked"),
       Json::array({"Developer ID Application: A (T1)"})},
      {"security finds nothing", "list_signing_identities", "security", exited(0, "0 valid identities found\n"),
       Json::array()},
  };
  for (const auto& test : cases) {
    // A new runner starts with no calls and knows only the program of this row, so a command that
    // reached for another tool would not get the scripted answer.
    processes_ = std::make_shared<FakeProcessRunner>();
    install(test.program, test.tool);
    auto outcome = call(test.command, app);
    EXPECT_EQ(processes_->calls.size(), 1U) << test.name;
    // The expected value is itself a result, so one table describes both successes and failures. A
    // null and a false are successes here: codesign and staple answer null, and a ticket that does
    // not validate answers false.
    if (test.expected) {
      ASSERT_TRUE(outcome.has_value()) << test.name << ": " << outcome.error().message;
      EXPECT_EQ(*outcome, *test.expected) << test.name;
    } else {
      ASSERT_FALSE(outcome.has_value()) << test.name << ": " << outcome->dump();
      EXPECT_EQ(outcome.error().kind, FailureKind::CommandFailed) << test.name;
      // The user interface gets the text as it is, so it is compared whole and not by a part of
      // it.
      EXPECT_EQ(outcome.error().message, test.expected.error().text) << test.name;
    }
  }
}

}  // namespace
}  // namespace tollimerra

namespace tollimerra {
namespace {

// Without xcrun the built-in stapler answers staple and validate_staple; its
// reasons follow the tool's failure prefix, and no tool is run.
TEST(BuiltInStaplerChoice, XcrunOnThePathKeepsTheToolOtherwiseTheBuiltInAnswers) {
  auto processes = std::make_shared<testing::FakeProcessRunner>();
  const Endpoints endpoints{.ticket_base_url = "http://127.0.0.1:9/tickets"};
  // If a ticket lookup were tried, this text would turn up as the reason for the failure. The
  // return type is spelled out because failure() alone does not name the result type that the
  // factory has to have.
  auto no_client = [](const HttpClientOptions&) -> Result<std::unique_ptr<HttpClient>> {
    return failure("no network in unit tests");
  };
  // The choice is read from whether a stapler comes back: one while the runner knows no xcrun, and
  // none as soon as it is installed.
  EXPECT_TRUE(stapling::built_in_stapler_unless_xcrun(*processes, endpoints, no_client, make_plist_reader()));
  processes->install("xcrun", [](const testing::FakeProcessRunner::Call&) { return testing::exited(0); });
  EXPECT_FALSE(stapling::built_in_stapler_unless_xcrun(*processes, endpoints, no_client, make_plist_reader()));

  const testing::TempDirectory folder;
  testing::write_file(folder / "notes.txt", "text");
  CommandServices context{.processes = processes};
  // Set by hand although xcrun is installed by now. Once the services hold a built-in stapler the
  // commands use it, so the choice has to be made when the services are put together and is not
  // repeated for each call.
  context.built_in_stapler = std::make_shared<const stapling::BuiltInStapler>(
      stapling::TicketService(no_client, {.base_url = endpoints.ticket_base_url}), make_plist_reader());
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(context), runner);
  const Json arguments = {{"appPath", folder.file("notes.txt")}};
  auto stapled = registry.invoke_and_wait("staple", arguments);
  ASSERT_FALSE(stapled);
  // The text file is turned down for its type, and the message does not mention the network, so
  // the file is looked at before a client is needed.
  EXPECT_EQ(stapled.error().message, "Stapling failed: unsupported file type");
  auto validated = registry.invoke_and_wait("validate_staple", arguments);
  ASSERT_TRUE(validated) << validated.error().message;
  // The same unsupported file is an error for staple but a plain false for validate_staple, just
  // as with the tool.
  EXPECT_EQ(*validated, Json(false));
  // xcrun could have been run here, so the empty list shows that neither command fell back to it.
  EXPECT_TRUE(processes->calls.empty());
}

}  // namespace
}  // namespace tollimerra
