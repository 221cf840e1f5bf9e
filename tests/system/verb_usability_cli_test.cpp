#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/verb_arguments.hpp"
#include "support/child_process.hpp"
#include "support/command_line_fixture.hpp"
#include "support/key_text_forms.hpp"
#include "support/text_lines.hpp"

// What a newcomer meets on the command line: keys given every way a CI
// system hands them over, JSON failures a script can read, mistyped verbs
// and options, help on every verb, the developer log as the service sent
// it, quiet runs and history filters, and refusals that come before any
// upload. The executable runs as a child against the stand-in; no D-Bus
// session and no display unless a case says so.
namespace tollimerra::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

class VerbUsabilityCliTest : public CommandLineStandinTest {
 protected:
  [[nodiscard]] ChildResult run(const std::vector<std::string>& arguments, const EnvironmentChanges& extra,
                                Session session = Session::None, const std::string& input = {}) const {
    return run_verb(arguments, extra, session, input);
  }
  [[nodiscard]] ChildResult run(const std::vector<std::string>& arguments) const {
    return run(arguments, key_environment());
  }

  [[nodiscard]] std::string existing_submission(const Json& entry) const {
    auto added = standin().add_submissions(Json::array({entry}));
    EXPECT_TRUE(added.has_value());
    return added ? added->at(0).at("id").get<std::string>() : std::string();
  }

  // Standard output as the one JSON object a --json run prints, on one line.
  static Json only_json_object(const ChildResult& result) {
    const std::vector<std::string> lines = lines_of(result.standard_output);
    EXPECT_EQ(lines.size(), 1u) << result.standard_output;
    if (lines.size() != 1) return Json();
    Json parsed = Json::parse(lines.front(), nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << lines.front();
    return parsed;
  }

  static void expect_no_key_text(const ChildResult& result, const std::string& key_text) {
    for (const std::string& fragment : key_text_fragments(key_text)) {
      ASSERT_THAT(result.standard_output, Not(HasSubstr(fragment)));
      ASSERT_THAT(result.standard_error, Not(HasSubstr(fragment)));
    }
  }
};

// `keys remove` and `keys use` of an ID the keychain does not hold fail and
// say so; a key that is there is still removed.
TEST_F(VerbUsabilityCliTest, KeysRemoveAndUseOfAnUnknownIdFailWithCredentialNotFound) {
  (void)run_child({"secret-tool", "clear", "service", "tollimerra"});
  const ChildResult added =
      run({"keys", "add", "--key-id", "KEEPME", "--issuer", std::string(issuer_id), "--label", "kept"}, {},
          Session::Keyring, p8_content());
  ASSERT_EQ(added.exit_status, 0) << added.standard_error;
  for (const char* subcommand : {"remove", "use"}) {
    SCOPED_TRACE(subcommand);
    const ChildResult refused = run({"keys", subcommand, "NOPE"}, {}, Session::Keyring);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_EQ(refused.standard_error, "Credential not found: NOPE\n");
    const ChildResult as_json = run({"keys", subcommand, "NOPE", "--json"}, {}, Session::Keyring);
    EXPECT_EQ(as_json.exit_status, 1);
    EXPECT_EQ(only_json_object(as_json),
              (Json{{"error", {{"text", "Credential not found: NOPE"}, {"kind", "NotFound"}}}}));
  }
  const ChildResult listed = run({"keys", "list", "--json"}, {}, Session::Keyring);
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_EQ(
      only_json_object(listed),
      (Json{{"keys",
             {{{"keyId", "KEEPME"}, {"issuerId", std::string(issuer_id)}, {"label", "kept"}, {"active", false}}}}}));

  const ChildResult removed = run({"keys", "remove", "KEEPME"}, {}, Session::Keyring);
  EXPECT_EQ(removed.exit_status, 0) << removed.standard_error;
  EXPECT_EQ(removed.standard_output, "removed: KEEPME\n");
  EXPECT_EQ(run({"keys", "remove", "KEEPME"}, {}, Session::Keyring).exit_status, 1) << "gone now";
  (void)run_child({"secret-tool", "clear", "service", "tollimerra"});
}

// `submit --staple` of something no ticket can be stapled to is refused as
// bad usage before anything reaches the service, with what to do instead.
TEST_F(VerbUsabilityCliTest, SubmitStapleRefusesWhatCannotCarryATicketBeforeUploading) {
  const std::filesystem::path zip = work_ / "My App.zip";
  std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(200, '\0');
  const std::filesystem::path renamed_zip = work_ / "archive.bin";
  std::filesystem::copy_file(zip, renamed_zip);
  const std::filesystem::path text = work_ / "notes.txt";
  std::ofstream(text) << "not an app\n";
  const std::filesystem::path folder = work_ / "Plain Folder";
  std::filesystem::create_directories(folder / "inside");
  struct Case {
    std::filesystem::path path;
    std::string says;
  };
  const std::vector<Case> cases = {
      {zip, "is a zip archive"},
      {renamed_zip, "is a zip archive"},
      {text, "is neither a disk image nor an installer package"},
      {folder, "is a folder without Contents/Info.plist"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path.filename().string());
    const ChildResult refused = run({"submit", row.path.string(), "--staple"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_THAT(refused.standard_error, AllOf(StartsWith("tollimerra submit: " + row.path.string() + " " + row.says),
                                              HasSubstr("cannot carry a stapled ticket"), HasSubstr("staple the .app"),
                                              HasSubstr("zip it again")));
    const ChildResult as_json = run({"submit", row.path.string(), "--staple", "--json"});
    EXPECT_EQ(as_json.exit_status, 2);
    EXPECT_EQ(only_json_object(as_json).at("error").at("kind"), "Unsupported");
  }
  EXPECT_EQ(recorded(), Json::array()) << "nothing may reach the service";

  // A bundle passes the check and goes to the service.
  const ChildResult bundle = run({"submit", make_bundle("My App.app").string(), "--staple", "--timeout", "1s"});
  EXPECT_NE(bundle.exit_status, 2) << bundle.standard_error;
  EXPECT_EQ(recorded("createSubmission").size(), 1u);
}

// With --json, a failure of any verb is exactly one object on standard
// output: the error's text and kind, and the submission's id when there is
// one. The exit status and the text on standard error are as without it.
TEST_F(VerbUsabilityCliTest, WithJsonEveryFailureIsOneObjectWithTextAndKind) {
  const std::string bundle = make_bundle("My App.app").string();
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    int exit_status;
    std::string kind;
    std::string text_start;
  };
  const std::vector<Case> cases = {
      {"an unknown submission", {"status", "no-such-submission"}, 1, "HttpStatus", "Status check failed (HTTP 404)"},
      {"the log of an unknown submission", {"log", "no-such-submission"}, 1, "HttpStatus", "Log URL request failed"},
      {"a file that is not there", {"submit", (work_ / "missing.zip").string()}, 1, "", ""},
      {"nothing to staple", {"staple", (work_ / "missing.app").string()}, 1, "NotFound", "Nothing to staple at"},
      {"a bad option value", {"history", "--limit", "many"}, 2, "Usage", "tollimerra history: --limit takes"},
      {"a mistyped option", {"status", "x", "--jsno"}, 2, "Usage", "tollimerra status: unknown option --jsno"},
      {"part of a key on the command line", {"history", "--key-id", "A"}, 2, "Usage", "tollimerra history: --key is"},
      {"a mistyped verb", {"sumbit", bundle}, 2, "Usage", "tollimerra: unknown command \"sumbit\""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = row.arguments;
    const ChildResult plain = run(arguments);
    arguments.emplace_back("--json");
    const ChildResult result = run(arguments);
    EXPECT_EQ(plain.exit_status, row.exit_status) << plain.standard_error;
    EXPECT_EQ(result.exit_status, row.exit_status) << result.standard_error;
    const Json object = only_json_object(result);
    ASSERT_TRUE(object.contains("error")) << object;
    const Json& error = object.at("error");
    ASSERT_TRUE(error.at("text").is_string());
    ASSERT_TRUE(error.at("kind").is_string());
    if (!row.kind.empty()) {
      EXPECT_EQ(error.at("kind"), row.kind);
    }
    EXPECT_THAT(error.at("text").get<std::string>(), StartsWith(row.text_start));
    EXPECT_THAT(result.standard_error, HasSubstr(lines_of(error.at("text").get<std::string>()).front()));
    EXPECT_FALSE(object.contains("id")) << "no submission exists";
  }

  // A submission whose file the storage refuses: the object names it.
  script({{"route", "upload"}, {"status", 403}, {"body", "AccessDenied"}});
  const ChildResult lost = run({"submit", bundle, "--json"});
  EXPECT_EQ(lost.exit_status, 1);
  const Json object = only_json_object(lost);
  const Json created = recorded("createSubmission");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(object.at("id").is_string());
  EXPECT_FALSE(object.at("id").get<std::string>().empty());
  EXPECT_EQ(object.at("error").at("kind"), "HttpStatus");
  EXPECT_THAT(object.at("error").at("text").get<std::string>(), HasSubstr("S3 upload failed (HTTP 403)"));

  // Successes of the verbs that had no JSON form before.
  const ChildResult keys = run({"keys", "list", "--json"});
  EXPECT_EQ(keys.exit_status, 0);
  EXPECT_EQ(only_json_object(keys), (Json{{"keys",
                                           {{{"keyId", std::string(key_id)},
                                             {"issuerId", std::string(issuer_id)},
                                             {"label", "TOLLIMERRA_API_KEY"},
                                             {"active", true}}}}}));
}

// The key may be the .p8 file's path, its text or its base64 in
// TOLLIMERRA_API_KEY, told apart by content and never printed; the
// command-line flags win over the variables, as the variables win over the
// keychain.
TEST_F(VerbUsabilityCliTest, TheKeyComesAsPathOrTextAndTheFlagsWinOverTheVariables) {
  for (const KeyTextForm& form : key_text_forms(p8_content())) {
    SCOPED_TRACE(form.name);
    const ChildResult listed = run({"history"}, {{"TOLLIMERRA_API_KEY", form.value},
                                                 {"TOLLIMERRA_API_KEY_ID", std::string(key_id)},
                                                 {"TOLLIMERRA_API_ISSUER", std::string(issuer_id)}});
    EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
    expect_no_key_text(listed, form.value);
  }
  ASSERT_EQ(recorded("listSubmissions").size(), key_text_forms(p8_content()).size())
      << "every form reached the service with a token it accepted";

  // Text that is no key is refused without being quoted.
  const std::string garbage = "-----BEGIN PRIVATE KEY-----\nQQQQ QQQQ not base64!\n-----END PRIVATE KEY-----\n";
  const ChildResult refused = run({"history"}, {{"TOLLIMERRA_API_KEY", garbage},
                                                {"TOLLIMERRA_API_KEY_ID", std::string(key_id)},
                                                {"TOLLIMERRA_API_ISSUER", std::string(issuer_id)}});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_THAT(refused.standard_error,
              StartsWith("tollimerra: TOLLIMERRA_API_KEY holds text that is neither the path of the .p8 file"));
  EXPECT_THAT(refused.standard_error, Not(HasSubstr("QQQQ")));

  const std::vector<std::string> flags = {"--key",    key_file_.string(),    "--key-id", std::string(key_id),
                                          "--issuer", std::string(issuer_id)};
  const EnvironmentChanges wrong_variables = {{"TOLLIMERRA_API_KEY", (work_ / "nowhere.p8").string()},
                                              {"TOLLIMERRA_API_KEY_ID", "WRONGKEY"},
                                              {"TOLLIMERRA_API_ISSUER", std::string(issuer_id)}};
  const EnvironmentChanges partial_variables = {{"TOLLIMERRA_API_KEY_ID", "WRONGKEY"}};
  for (const std::vector<std::string>& verb :
       {std::vector<std::string>{"history"}, std::vector<std::string>{"keys", "test"},
        std::vector<std::string>{"status", existing_submission({{"name", "A.zip"}, {"statusScript", {"Accepted"}}})}}) {
    SCOPED_TRACE(verb.front());
    EXPECT_EQ(run(verb, wrong_variables).exit_status, 1) << "the variables name a key that is not there";
    std::vector<std::string> with_flags = verb;
    with_flags.insert(with_flags.end(), flags.begin(), flags.end());
    for (const EnvironmentChanges& variables : {wrong_variables, partial_variables, EnvironmentChanges{}}) {
      const ChildResult flagged = run(with_flags, variables);
      EXPECT_EQ(flagged.exit_status, 0) << flagged.standard_error;
      expect_no_key_text(flagged, p8_content());
    }
  }
}

// A slip of the fingers on a verb, a subcommand or an option is bad usage
// that names the close one; a word close to nothing gets no guess.
TEST_F(VerbUsabilityCliTest, MistypedVerbsAndOptionsNameTheCloseOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{"sumbit", "App.zip"}, "tollimerra: unknown command \"sumbit\"; did you mean \"submit\"?"},
      {{"histroy"}, "tollimerra: unknown command \"histroy\"; did you mean \"history\"?"},
      {{"staus", "id"}, "tollimerra: unknown command \"staus\"; did you mean \"status\"?"},
      {{"keys", "lsit"}, "tollimerra: unknown command \"keys lsit\"; did you mean \"keys list\"?"},
      {{"submit", "App.zip", "--jsn"}, "tollimerra submit: unknown option --jsn; did you mean \"--json\"?"},
      {{"wait", "id", "--timout", "5m"}, "tollimerra wait: unknown option --timout; did you mean \"--timeout\"?"},
      {{"history", "--limt", "3"}, "tollimerra history: unknown option --limt; did you mean \"--limit\"?"},
      {{"frobnicate", "x"}, "tollimerra: unknown command line"},
      {{"status", "id", "--everything"}, "tollimerra status: unknown option --everything"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.first_line);
    const ChildResult refused = run(row.arguments);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.standard_output, "");
    const std::vector<std::string> errors = lines_of(refused.standard_error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), row.first_line);
    EXPECT_THAT(refused.standard_error, HasSubstr("usage:"));
  }
  EXPECT_EQ(recorded(), Json::array());
}

// `help`, `help VERB` and `version` answer as --help, VERB --help and
// --version do.
TEST_F(VerbUsabilityCliTest, HelpAndVersionAreVerbsToo) {
  struct Case {
    std::vector<std::string> verb;
    std::vector<std::string> flag;
  };
  const std::vector<Case> cases = {
      {{"help"}, {"--help"}},
      {{"version"}, {"--version"}},
      {{"help", "submit"}, {"submit", "--help"}},
      {{"help", "keys"}, {"keys", "--help"}},
      {{"help", "keys", "add"}, {"keys", "add", "--help"}},
      {{"help", "log"}, {"log", "-h"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.verb.back());
    const ChildResult asked = run(row.verb);
    const ChildResult flagged = run(row.flag);
    EXPECT_EQ(asked.exit_status, 0);
    EXPECT_EQ(flagged.exit_status, 0);
    EXPECT_FALSE(asked.standard_output.empty());
    EXPECT_EQ(asked.standard_output, flagged.standard_output);
    EXPECT_EQ(asked.standard_error, "");
  }
  const ChildResult unknown = run({"help", "sumbit"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_THAT(unknown.standard_error, StartsWith("tollimerra: unknown command \"sumbit\"; did you mean \"submit\"?"));
}

// Every verb's --help names each option its parser takes at the start of a
// line of its own, with what it does, and shows at least one example.
TEST_F(VerbUsabilityCliTest, EveryVerbsHelpListsEachOptionOnItsOwnLineAndAnExample) {
  for (const VerbDescription& verb : verb_descriptions()) {
    SCOPED_TRACE(std::string(verb.words));
    std::vector<std::string> arguments = split_words(std::string(verb.words));
    arguments.emplace_back("--help");
    const ChildResult help = run(arguments);
    EXPECT_EQ(help.exit_status, 0);
    const std::vector<std::string> lines = lines_of(help.standard_output);
    for (const OptionDescription& option : verb.options) {
      const std::string start = "  " + std::string(option.name) + " ";
      const auto line = std::ranges::find_if(lines, [&](const std::string& text) { return text.starts_with(start); });
      ASSERT_NE(line, lines.end()) << option.name << " in\n" << help.standard_output;
      // "  --option VALUE  what it does": the explanation after a gap.
      const std::size_t gap = line->find("  ", start.size() - 1);
      ASSERT_NE(gap, std::string::npos) << *line;
      EXPECT_NE(line->find_first_not_of(' ', gap), std::string::npos) << "explained: " << *line;
    }
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& text) {
      return text.starts_with("Example: tollimerra " + std::string(verb.words));
    })) << help.standard_output;
  }
}

// `log` writes the developer log exactly as the service sent it: its key
// order, spacing, members the program does not know and escapes stay.
TEST_F(VerbUsabilityCliTest, TheLogIsWrittenByteForByteAsTheServiceSentIt) {
  const std::string sent =
      "{\n    \"statusSummary\":\"Archive contains critical validation errors\",\n"
      "  \"jobId\" : \"6b4a5c7d\", \"status\": \"Invalid\",\"statusCode\":4000,\n"
      "\t\"archiveFilename\": \"My \\u00c4pp.zip\", \"futureMember\": [1, 2.50, true],\n"
      "  \"issues\": [{\"severity\": \"error\", \"code\": null, \"path\": \"My App.app/Contents/MacOS/My App\",\n"
      "    \"message\": \"The binary is not signed.\", \"docUrl\": \"https://developer.apple.com/x\",\n"
      "    \"architecture\": \"arm64\"}]\n}";
  const std::string id =
      existing_submission({{"name", "My App.zip"}, {"statusScript", {"Invalid"}}, {"logText", sent}});
  const ChildResult printed = run({"log", id});
  EXPECT_EQ(printed.exit_status, 0) << printed.standard_error;
  EXPECT_EQ(printed.standard_output, sent);

  const std::filesystem::path file = work_ / "developer-log.json";
  const ChildResult written = run({"log", id, "--output", file.string()});
  EXPECT_EQ(written.exit_status, 0) << written.standard_error;
  EXPECT_EQ(written.standard_output, "");
  std::ifstream stream(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), sent);
}

// --quiet leaves standard error to failures: no progress, no polling lines.
// history --limit and --since choose among the submissions; bad values are
// bad usage that says what is wanted.
TEST_F(VerbUsabilityCliTest, QuietRunsAndHistoryFilters) {
  const std::string bundle = make_bundle("My App.app").string();
  const ChildResult loud = run({"submit", bundle, "--wait"});
  EXPECT_EQ(loud.exit_status, 0) << loud.standard_error;
  EXPECT_THAT(loud.standard_error, HasSubstr("Submitting "));
  const ChildResult quiet = run({"submit", bundle, "--wait", "--quiet"});
  EXPECT_EQ(quiet.exit_status, 0) << quiet.standard_error;
  EXPECT_EQ(quiet.standard_error, "");
  const std::vector<std::string> results = lines_of(quiet.standard_output);
  ASSERT_EQ(results.size(), 2u) << quiet.standard_output;
  EXPECT_EQ(results[1], "status: Accepted");
  const ChildResult quiet_wait = run({"wait", results[0], "--quiet"});
  EXPECT_EQ(quiet_wait.exit_status, 0);
  EXPECT_EQ(quiet_wait.standard_error, "");
  EXPECT_EQ(quiet_wait.standard_output, results[0] + "\nstatus: Accepted\n");

  ASSERT_TRUE(standin().reset());
  ASSERT_TRUE(standin().register_key(key_id, issuer_id, p8_content()));
  ASSERT_TRUE(standin().add_submissions(Json::array({
      {{"id", "sub-oldest"}, {"name", "A.zip"}, {"createdDate", "2026-11-30T23:59:59.000Z"}},
      {{"id", "sub-first"}, {"name", "B.zip"}, {"createdDate", "2026-12-01T00:00:00.000Z"}},
      {{"id", "sub-midday"}, {"name", "C.zip"}, {"createdDate", "2026-12-01T12:30:00.000Z"}},
      {{"id", "sub-newest"}, {"name", "D.zip"}, {"createdDate", "2026-12-03T08:00:00.000Z"}},
  })));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {{}, {"sub-newest", "sub-midday", "sub-first", "sub-oldest"}},
      {{"--limit", "2"}, {"sub-newest", "sub-midday"}},
      {{"--since", "2026-12-01"}, {"sub-newest", "sub-midday", "sub-first"}},
      {{"--since", "2026-12-01T12:00:00Z"}, {"sub-newest", "sub-midday"}},
      {{"--since", "2026-12-01T14:00+02:00"}, {"sub-newest", "sub-midday"}},
      {{"--since", "2026-12-01T12:30:00.001Z"}, {"sub-newest"}},
      {{"--since", "2026-12-01", "--limit", "1"}, {"sub-newest"}},
      {{"--since", "2027-01-01"}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.options));
    std::vector<std::string> arguments = {"history", "--json"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ChildResult listed = run(arguments);
    EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
    std::vector<std::string> ids;
    const Json object = only_json_object(listed);
    for (const Json& entry : object.at("submissions")) ids.push_back(entry.at("id").get<std::string>());
    EXPECT_EQ(ids, row.ids) << listed.standard_output;
  }
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--limit", "0"},
                                              {"--limit", "-3"},
                                              {"--limit", "2x"},
                                              {"--since", "yesterday"},
                                              {"--since", "2026-02-30"},
                                              {"--since", "2026-12-01T25:00"},
                                              {"--since", "12/01/2026"}}) {
    SCOPED_TRACE(bad.back());
    std::vector<std::string> arguments = {"history"};
    arguments.insert(arguments.end(), bad.begin(), bad.end());
    const ChildResult refused = run(arguments);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_THAT(
        lines_of(refused.standard_error).front(),
        AllOf(StartsWith("tollimerra history: " + bad.front() + " takes "), HasSubstr("\"" + bad.back() + "\"")));
  }
}

}  // namespace
}  // namespace tollimerra::testing
