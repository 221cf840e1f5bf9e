#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/command_line_fixture.hpp"
#include "support/stapling_fixtures.hpp"
#include "support/text_lines.hpp"

// The verbs as a CI job runs them: the executable as a child process, the
// stand-in chosen through the TOLLIMERRA_* variables, the key named by the
// three key variables and, unless a case says otherwise, no D-Bus session
// and no display at all, so that any use of the keychain would fail.
namespace tollimerra::testing {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class VerbsCliTest : public CommandLineStandinTest {
 protected:
  [[nodiscard]] ChildResult tollimerra(const std::vector<std::string>& arguments, const EnvironmentChanges& extra,
                                       Session session = Session::None, const std::string& input = {}) const {
    return run_verb(arguments, extra, session, input);
  }
  [[nodiscard]] ChildResult tollimerra(const std::vector<std::string>& arguments) const {
    return tollimerra(arguments, key_environment());
  }

  // A submission the stand-in already holds, with this status script.
  [[nodiscard]] std::string existing_submission(const Json& status_script) const {
    auto added = standin().add_submissions(Json::array({{{"name", "My App.zip"}, {"statusScript", status_script}}}));
    EXPECT_TRUE(added.has_value());
    return added ? added->at(0).at("id").get<std::string>() : std::string();
  }

  static void expect_no_key_text(const ChildResult& result) {
    for (const std::string& line : lines_of(p8_content())) {
      if (line.starts_with("-----")) continue;
      EXPECT_THAT(result.standard_output, Not(HasSubstr(line)));
      EXPECT_THAT(result.standard_error, Not(HasSubstr(line)));
    }
  }

  // When the stand-in received a request: "…THH:MM:SS.mmmZ" as milliseconds
  // since midnight.
  static long milliseconds_of_day(const Json& request) {
    const std::string time = request.at("receivedAt").get<std::string>().substr(11, 12);
    return ((std::stol(time.substr(0, 2)) * 60 + std::stol(time.substr(3, 2))) * 60 + std::stol(time.substr(6, 2))) *
               1000 +
           std::stol(time.substr(9, 3));
  }
};

TEST_F(VerbsCliTest, SubmitWaitsToAcceptedWithTheKeyFromTheEnvironmentAndNoDbus) {
  ASSERT_TRUE(standin().set_defaults({{"statusScript", {"In Progress", "Accepted"}}}));
  const ChildResult submitted =
      tollimerra({"submit", make_bundle("My App.app").string(), "--wait", "--timeout", "60s"});
  ASSERT_EQ(submitted.exit_status, 0) << submitted.standard_error;
  const std::vector<std::string> lines = lines_of(submitted.standard_output);
  ASSERT_EQ(lines.size(), 2u) << submitted.standard_output;
  const std::string& id = lines[0];
  EXPECT_EQ(lines[1], "status: Accepted");
  EXPECT_EQ(submission(id).at("upload").at("matchesDeclaredSha256"), true);
  EXPECT_THAT(submitted.standard_error,
              AllOf(HasSubstr("Submission " + id + ": In Progress\n"), HasSubstr("Submission " + id + ": Accepted\n")));
  // Off a terminal, progress comes as whole lines, each phase to its end.
  EXPECT_THAT(submitted.standard_error,
              AllOf(HasSubstr("Archiving...\n"), HasSubstr("\nHashing  100%  "), HasSubstr("\nUploading  100%  ")));
  EXPECT_THAT(submitted.standard_error, Not(HasSubstr("\x1b[")));
  EXPECT_THAT(submitted.standard_error, Not(HasSubstr("\r")));
  EXPECT_THAT(submitted.standard_error, Not(HasSubstr("warning")));
  expect_no_key_text(submitted);
  EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});

  // The same key serves the command table and the other verbs.
  const ChildResult called = tollimerra({"call", "check_status", Json{{"submissionId", id}}.dump()});
  EXPECT_EQ(called.exit_status, 0) << called.standard_error;
  EXPECT_EQ(called.standard_output, "\"Accepted\"\n");
  const ChildResult status = tollimerra({"status", id, "--json"});
  EXPECT_EQ(status.exit_status, 0) << status.standard_error;
  EXPECT_EQ(Json::parse(status.standard_output), (Json{{"id", id}, {"status", "Accepted"}}));
  const ChildResult history = tollimerra({"history", "--json"});
  EXPECT_EQ(history.exit_status, 0) << history.standard_error;
  EXPECT_EQ(Json::parse(history.standard_output).at("submissions").at(0).at("id"), id);
}

TEST_F(VerbsCliTest, InvalidPrintsTheIssuesOfTheDeveloperLogAndExitsOne) {
  ASSERT_TRUE(standin().set_defaults({{"statusScript", {"Invalid"}}}));
  const ChildResult submitted = tollimerra({"submit", make_file("My App.dmg", 2048).string(), "--wait"});
  EXPECT_EQ(submitted.exit_status, 1) << submitted.standard_error;
  const std::vector<std::string> lines = lines_of(submitted.standard_output);
  ASSERT_EQ(lines.size(), 2u) << submitted.standard_output;
  EXPECT_EQ(lines[1], "status: Invalid");
  EXPECT_THAT(submitted.standard_error, AllOf(HasSubstr("is Invalid: Archive contains critical validation errors\n"),
                                              HasSubstr("error: My App.dmg/My App.app/Contents/MacOS/My App: The "
                                                        "signature of the binary is "
                                                        "invalid. (x86_64)\n"),
                                              HasSubstr("warning: The archive contains a file with an "
                                                        "unrecognised extension.\n")));

  const ChildResult log = tollimerra({"log", lines[0], "--output", (work_ / "log.json").string()});
  EXPECT_EQ(log.exit_status, 0) << log.standard_error;
  std::ifstream written(work_ / "log.json");
  EXPECT_EQ(Json::parse(written).at("issues").size(), 3u);
}

TEST_F(VerbsCliTest, TheTimeLimitExitsThreeWithTheIdAndWaitPicksItUp) {
  ASSERT_TRUE(standin().set_defaults({{"statusScript", {"In Progress"}}}));
  const ChildResult late = tollimerra({"submit", make_file("late.zip", 1024).string(), "--wait", "--timeout", "3s"});
  EXPECT_EQ(late.exit_status, 3) << late.standard_error;
  const std::vector<std::string> lines = lines_of(late.standard_output);
  ASSERT_EQ(lines.size(), 2u) << late.standard_output;
  const std::string& id = lines[0];
  EXPECT_EQ(lines[1], "status: In Progress");
  EXPECT_THAT(late.standard_error, HasSubstr("Run `tollimerra wait " + id + "` to keep waiting.\n"));
  EXPECT_GE(for_submission(recorded("getSubmission"), id).size(), 2u) << "at once and once more at the limit";

  ASSERT_TRUE(standin().control_json("PATCH", "/submissions/" + id, {{"statusScript", {"Accepted"}}}));
  const ChildResult waited = tollimerra({"wait", id, "--timeout", "30s", "--json"});
  EXPECT_EQ(waited.exit_status, 0) << waited.standard_error;
  EXPECT_EQ(Json::parse(waited.standard_output), (Json{{"id", id}, {"status", "Accepted"}}));
}

// Each fault on the status route is survived with one line on standard
// error; a Retry-After is waited out before the next request.
TEST_F(VerbsCliTest, BlipsAreSurvivedAndReportedOnceEach) {
  const std::string id = existing_submission({"Accepted"});
  struct Case {
    std::string name;
    Json script;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {"connection reset", {{"route", "getSubmission"}, {"fault", "reset"}}, "Status request failed: "},
      {"reset mid-answer",
       {{"route", "getSubmission"}, {"fault", "reset"}, {"status", 200}, {"body", std::string(400, ' ')}},
       "Status request failed: "},
      {"503",
       {{"route", "getSubmission"}, {"status", 503}, {"body", "Service Unavailable"}},
       "Status check failed (HTTP 503): Service Unavailable (trying again in "},
      {"429 without Retry-After",
       {{"route", "getSubmission"}, {"status", 429}, {"body", ""}},
       "Status check failed (HTTP 429) (trying again in "},
      {"429 with Retry-After",
       {{"route", "getSubmission"}, {"status", 429}, {"body", ""}, {"headers", {{"Retry-After", "3"}}}},
       "Status check failed (HTTP 429) (trying again in 3s)"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(standin().control("DELETE", "/requests"));
    script(row.script);
    const ChildResult status = tollimerra({"status", id});
    EXPECT_EQ(status.exit_status, 0) << status.standard_error;
    EXPECT_EQ(status.standard_output, id + "\nstatus: Accepted\n");
    const std::vector<std::string> errors = lines_of(status.standard_error);
    ASSERT_EQ(errors.size(), 1u) << status.standard_error;
    EXPECT_THAT(errors[0], StartsWith(row.reported));
    const Json requests = recorded("getSubmission");
    ASSERT_EQ(requests.size(), 2u);
    if (row.name == "429 with Retry-After") {
      EXPECT_GE(milliseconds_of_day(requests[1]) - milliseconds_of_day(requests[0]), 3000);
    }
  }

  // A wait rides out a blip in the middle as well.
  ASSERT_TRUE(standin().control_json("PATCH", "/submissions/" + id, {{"statusScript", {"In Progress", "Accepted"}}}));
  script({{"route", "getSubmission"}, {"status", 502}, {"body", "<html>Bad Gateway</html>"}, {"times", 1}});
  const ChildResult waited = tollimerra({"wait", id, "--timeout", "60s"});
  EXPECT_EQ(waited.exit_status, 0) << waited.standard_error;
  EXPECT_THAT(waited.standard_error, HasSubstr("Status check failed (HTTP 502): <html>Bad Gateway</html> (trying"));
}

TEST_F(VerbsCliTest, RefusedKeysAndUnknownIdsEndAtOnce) {
  const std::string id = existing_submission({"In Progress"});
  ASSERT_TRUE(standin().control("DELETE", "/keys"));
  const ChildResult refused = tollimerra({"wait", id, "--timeout", "60s"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_THAT(refused.standard_error, HasSubstr("Status check failed (HTTP 401)"));
  EXPECT_EQ(recorded("getSubmission").size(), 1u);

  ASSERT_TRUE(standin().register_key(key_id, issuer_id, p8_content()));
  ASSERT_TRUE(standin().control("DELETE", "/requests"));
  const ChildResult unknown = tollimerra({"status", "no-such-submission"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_THAT(unknown.standard_error, HasSubstr("Status check failed (HTTP 404)"));
  EXPECT_EQ(recorded("getSubmission").size(), 1u);

  // Creating a submission is never sent twice.
  script({{"route", "createSubmission"}, {"status", 503}, {"body", "busy"}});
  const ChildResult created = tollimerra({"submit", make_file("once.zip", 512).string(), "--wait"});
  EXPECT_EQ(created.exit_status, 1);
  EXPECT_EQ(created.standard_output, "");
  EXPECT_THAT(created.standard_error, HasSubstr("Submit failed (HTTP 503): busy\n"));
  EXPECT_EQ(recorded("createSubmission").size(), 1u);
}

// The ticket is published a while after the verdict: the lookups that find
// none are retried, and the file ends up stapled.
TEST_F(VerbsCliTest, SubmitWaitStapleRetriesUntilTheTicketIsPublished) {
  ASSERT_TRUE(standin().set_defaults({{"statusScript", {"Accepted"}}}));
  const std::filesystem::path image = build_disk_image(work_.path(), "Late");
  const std::string record = oracle_record_names("dmg", image).at(0);
  const Json late = {{"ticket", base64_text(fake_ticket("late"))}, {"hiddenForLookups", 2}};
  ASSERT_TRUE(standin().control_json("POST", "/tickets", {{"records", {{record, late}}}}));

  const ChildResult submitted = tollimerra({"submit", image.string(), "--wait", "--staple"});
  ASSERT_EQ(submitted.exit_status, 0) << submitted.standard_error;
  const std::vector<std::string> lines = lines_of(submitted.standard_output);
  ASSERT_EQ(lines.size(), 3u) << submitted.standard_output;
  EXPECT_EQ(lines[1], "status: Accepted");
  EXPECT_EQ(lines[2], "stapled: " + image.string());
  const std::string not_yet =
      "Stapling failed: no ticket for record " + record + ": Record not found (trying again in ";
  std::vector<std::string> retries;
  for (const std::string& line : lines_of(submitted.standard_error)) {
    if (line.starts_with(not_yet)) retries.push_back(line);
  }
  EXPECT_EQ(retries.size(), 2u) << submitted.standard_error;
  EXPECT_THAT(submitted.standard_error, HasSubstr("Stapled the ticket to " + image.string() + "\n"));
  EXPECT_EQ(recorded("ticketLookup").size(), 3u);

  const ChildResult validated = tollimerra({"validate", image.string()});
  EXPECT_EQ(validated.exit_status, 0) << validated.standard_error;
  EXPECT_EQ(validated.standard_output, "valid: " + image.string() + "\n");
}

// A staple that would fail the same way every time ends at once. (An item
// that cannot carry a ticket at all is refused before it is submitted.)
TEST_F(VerbsCliTest, SubmitWaitStapleEndsAtOnceOnAPermanentStaplingFailure) {
  ASSERT_TRUE(standin().set_defaults({{"statusScript", {"Accepted"}}}));
  const std::filesystem::path image = build_disk_image(work_.path(), "Refused");
  struct Case {
    std::string name;
    std::filesystem::path path;
    Json script;
    std::string reported;
    std::size_t lookups;
  };
  const std::vector<Case> cases = {
      {"401 from the ticket service",
       image,
       {{"route", "ticketLookup"}, {"status", 401}, {"body", "Unauthorized"}},
       "Stapling failed: ticket service answered (HTTP 401): Unauthorized\n",
       1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(standin().control("DELETE", "/requests"));
    if (!row.script.is_null()) script(row.script);
    const ChildResult submitted = tollimerra({"submit", row.path.string(), "--wait", "--staple"});
    EXPECT_EQ(submitted.exit_status, 1) << submitted.standard_error;
    EXPECT_THAT(lines_of(submitted.standard_output), ElementsAre(::testing::_, "status: Accepted"));
    EXPECT_THAT(submitted.standard_error, AllOf(HasSubstr(row.reported), Not(HasSubstr("trying again"))));
    EXPECT_EQ(recorded("ticketLookup").size(), row.lookups);
  }
}

TEST_F(VerbsCliTest, KeysListShowsTheEnvironmentKeyWithoutAKeychain) {
  const ChildResult listed = tollimerra({"keys", "list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_EQ(listed.standard_output,
            std::string(key_id) + "\t" + std::string(issuer_id) + "\tTOLLIMERRA_API_KEY\tactive\n");
  EXPECT_EQ(listed.standard_error,
            "The active key comes from TOLLIMERRA_API_KEY; the keychain is not read while it is set.\n");
  expect_no_key_text(listed);
}

TEST_F(VerbsCliTest, KeyVariablesAreAllOrNoneAndAReadableKeyFileIsWarnedAbout) {
  const ChildResult partial =
      tollimerra({"history"}, {{"TOLLIMERRA_API_KEY", key_file_.string()}, {"TOLLIMERRA_API_KEY_ID", "X"}});
  EXPECT_EQ(partial.exit_status, 2);
  EXPECT_THAT(partial.standard_error, StartsWith("tollimerra: TOLLIMERRA_API_ISSUER is not set"));
  const ChildResult partial_call = tollimerra({"call", "get_history"}, {{"TOLLIMERRA_API_ISSUER", "X"}});
  EXPECT_EQ(partial_call.exit_status, 2);
  EXPECT_THAT(partial_call.standard_error, StartsWith("tollimerra: TOLLIMERRA_API_KEY and "
                                                      "TOLLIMERRA_API_KEY_ID are not set"));
  EXPECT_EQ(recorded(), Json::array());

  std::filesystem::permissions(key_file_, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  const ChildResult warned = tollimerra({"history"});
  EXPECT_EQ(warned.exit_status, 0) << warned.standard_error;
  const std::vector<std::string> errors = lines_of(warned.standard_error);
  ASSERT_EQ(errors.size(), 1u) << warned.standard_error;
  EXPECT_THAT(errors[0], HasSubstr("other users can read the API key file " + key_file_.string()));
}

TEST_F(VerbsCliTest, UsageErrorsExitTwoWithTheUsageAndHelpIsEverywhere) {
  struct Case {
    std::vector<std::string> arguments;
    std::string usage;
  };
  const std::vector<Case> cases = {
      {{"submit"}, "usage: tollimerra submit PATH"},
      {{"wait", "id", "--timeout", "5x"}, "usage: tollimerra wait [ID]"},
      {{"status", "id", "--bogus"}, "usage: tollimerra status ID"},
      {{"log", "id", "--output"}, "usage: tollimerra log ID"},
      {{"keys", "add", "--key-id", "A"}, "usage: tollimerra keys add"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.arguments.front());
    const ChildResult result = tollimerra(row.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_THAT(result.standard_error, HasSubstr(row.usage));
    const ChildResult help = tollimerra({row.arguments.front() == "keys" ? "keys" : row.arguments.front(), "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_THAT(help.standard_output, StartsWith("usage: tollimerra " + row.arguments.front()));
  }
  EXPECT_EQ(recorded(), Json::array());
}

// The top-level usage, asked for or after a command line that names nothing
// known (a typo of a verb among them), shows the program's own forms and
// every verb.
TEST_F(VerbsCliTest, TheUsageListsEveryVerbOnHelpAndAfterAnUnknownCommand) {
  const auto expect_whole_usage = [](const std::string& text) {
    for (const char* form :
         {"tollimerra [FILE]               open the application window (with FILE chosen to notarize)",
          "tollimerra call COMMAND [ARGS]  run one command of the command table",
          "tollimerra serve [--port N]     serve the UI to a browser on 127.0.0.1", "tollimerra --version | --help"}) {
      EXPECT_THAT(text, HasSubstr(form));
    }
    for (const char* verb :
         {"submit PATH", "wait [ID]", "status ID", "history", "log ID", "staple PATH", "validate PATH", "jobs",
          "keys list", "keys add", "keys remove ID", "keys use ID", "keys test"}) {
      EXPECT_THAT(text, HasSubstr(std::string("\n  tollimerra ") + verb));
    }
  };
  const ChildResult overview = tollimerra({"--help"});
  EXPECT_EQ(overview.exit_status, 0);
  EXPECT_EQ(overview.standard_error, "");
  expect_whole_usage(overview.standard_output);
  for (const auto& [unknown, first_line] : std::vector<std::pair<std::string, std::string>>{
           {"frobnicate", "tollimerra: unknown command line\n"},
           {"submti", "tollimerra: unknown command \"submti\"; did you mean \"submit\"?\n"},
           {"--bogus", "tollimerra: unknown command line\n"}}) {
    SCOPED_TRACE(unknown);
    const ChildResult refused = tollimerra({unknown, "x"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_THAT(refused.standard_error, StartsWith(first_line));
    expect_whole_usage(refused.standard_error);
  }
  EXPECT_EQ(recorded(), Json::array());
}

// GCC's address sanitizer keeps shadow memory for everything touched, so the
// resident size says nothing about the program's own buffers there.
#ifndef __SANITIZE_ADDRESS__
// A sparse 6 GiB file, more than one PUT may carry, goes in parts; the
// program's peak memory is the same as for a file of 120 MiB, because parts
// are streamed from the file and never held whole.
TEST_F(VerbsCliTest, ASixGibibyteFileGoesInPartsInFlatMemory) {
  constexpr std::uint64_t mebibyte = 1024 * 1024;
  const auto submit_measured = [&](const std::string& name, std::uint64_t size) -> long {
    const std::filesystem::path file = work_ / name;
    std::ofstream(file).close();
    std::filesystem::resize_file(file, size);
    EnvironmentChanges environment = standin().environment();
    environment.emplace_back("TMPDIR", temporary_.path().string());
    for (auto& variable : key_environment()) environment.push_back(variable);
    const ChildResult result =
        run_child({"/usr/bin/time", "-f", "peak %M", TOLLIMERRA_EXECUTABLE, "submit", file.string()}, {}, environment);
    std::filesystem::remove(file);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    const std::vector<std::string> errors = lines_of(result.standard_error);
    if (errors.empty() || !errors.back().starts_with("peak ")) {
      ADD_FAILURE() << result.standard_error;
      return 0;
    }
    const std::string id = lines_of(result.standard_output).at(0);
    const Json upload = submission(id).at("upload");
    EXPECT_EQ(upload.at("bytes"), size);
    EXPECT_EQ(upload.at("parts").size(), (size + 16 * mebibyte - 1) / (16 * mebibyte));
    return std::stol(errors.back().substr(5));
  };
  const long small_peak_kib = submit_measured("Medium.zip", 120 * mebibyte);
  const long large_peak_kib = submit_measured("Large.zip", 6 * 1024 * mebibyte);
  ASSERT_GT(small_peak_kib, 0);
  EXPECT_LT(large_peak_kib, small_peak_kib + 32 * 1024) << "peak KiB: " << small_peak_kib << " then " << large_peak_kib;
  EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
}
#endif

// The key verbs in a real keychain session: the key goes in on standard
// input and never comes out.
TEST_F(VerbsCliTest, KeysAreManagedInTheKeychain) {
  (void)run_child({"secret-tool", "clear", "service", "tollimerra"});
  const auto keys = [&](std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), "keys");
    return tollimerra(arguments, {}, Session::Keyring, input);
  };
  const ChildResult added =
      keys({"add", "--key-id", std::string(key_id), "--issuer", std::string(issuer_id), "--label", "CI"}, p8_content());
  ASSERT_EQ(added.exit_status, 0) << added.standard_error;
  ASSERT_EQ(keys({"use", std::string(key_id)}).exit_status, 0);
  const ChildResult listed = keys({"list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_EQ(listed.standard_output, std::string(key_id) + "\t" + std::string(issuer_id) + "\tCI\tactive\n");
  const ChildResult tested = keys({"test"});
  EXPECT_EQ(tested.exit_status, 0) << tested.standard_error;
  EXPECT_EQ(tested.standard_output, "Connected successfully\n");
  for (const ChildResult& result : {added, listed, tested}) expect_no_key_text(result);
  EXPECT_EQ(keys({"remove", std::string(key_id)}).exit_status, 0);
  EXPECT_EQ(keys({"list"}).standard_output, "");
  (void)run_child({"secret-tool", "clear", "service", "tollimerra"});
}

}  // namespace
}  // namespace tollimerra::testing
