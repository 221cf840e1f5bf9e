#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/verbs.hpp"
#include "services/retry/retry_policy.hpp"
#include "support/fake_clock.hpp"
#include "support/text_lines.hpp"

namespace tollimerra {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::unexpected<Error> transient(std::string text) { return failure(ErrorKind::Connection, std::move(text)); }
std::unexpected<Error> permanent(std::string text) { return failure(ErrorKind::Failed, std::move(text)); }
std::unexpected<Error> not_published(std::string text) { return failure(ErrorKind::NotFound, std::move(text)); }

// Answers from scripts; the last entry of each script repeats.
template <typename T>
class Script {
 public:
  Script(std::initializer_list<T> answers) : answers_(answers) {}
  T next() {
    ++calls;
    T answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }
  int calls = 0;

 private:
  std::deque<T> answers_;
};

class ScriptedBackend final : public VerbBackend {
 public:
  Result<SubmissionAttempt> submit(const std::filesystem::path& path, const std::function<void()>& starting) override {
    if (!key_answer) return failure(key_answer.error());
    starting();
    submitted.push_back(path.string());
    return submit_answer;
  }
  Result<SubmissionStatus> status(const std::string&) override { return statuses.next(); }
  Result<std::vector<SubmissionSummary>> history() override { return histories.next(); }
  Result<NotarizationLog> log(const std::string&) override { return logs.next(); }
  Status staple(const std::filesystem::path&) override { return staples.next(); }
  Result<bool> validate(const std::filesystem::path&) override { return true; }
  Status can_carry_staple(const std::filesystem::path&) override { return {}; }
  Result<std::string> test_active_key() override { return std::string("Connected successfully"); }
  std::optional<EnvironmentKey> environment_key() const override { return environment; }
  std::optional<std::string> p12_password_variable() const override { return p12_password; }
  Result<signing::SignReport> sign(const std::filesystem::path& path, const signing::SignRequest& request) override {
    signed_files.emplace_back(path.string(), request);
    return sign_answer;
  }
  Outcome call(std::string_view command, const Json& arguments) override {
    calls.emplace_back(std::string(command), arguments);
    auto answer = answers.find(command);
    if (answer != answers.end()) return answer->second;
    return Json(nullptr);
  }

  Status key_answer;
  Result<SubmissionAttempt> submit_answer = SubmissionAttempt{.submission_id = "sub-1", .outcome = {}};
  std::vector<std::string> submitted;
  Script<Result<SubmissionStatus>> statuses{SubmissionStatus::InProgress};
  Script<Result<std::vector<SubmissionSummary>>> histories{std::vector<SubmissionSummary>{}};
  Script<Result<NotarizationLog>> logs{NotarizationLog{}};
  Script<Status> staples{Status{}};
  std::vector<std::pair<std::string, Json>> calls;
  std::vector<std::pair<std::string, signing::SignRequest>> signed_files;
  Result<signing::SignReport> sign_answer = signing::SignReport{};
  std::optional<EnvironmentKey> environment;
  std::optional<std::string> p12_password;
  // What a command answers other than null, by its name.
  std::map<std::string, Outcome, std::less<>> answers;
};

NotarizationLog invalid_log() {
  return NotarizationLog{
      .status = "Invalid",
      .status_summary = "Archive contains critical validation errors",
      .status_code = 4000,
      .issues = {{.severity = "error",
                  .message = "The binary is not signed.",
                  .path = "My App.zip/My App.app/Contents/MacOS/My App",
                  .architecture = "arm64"},
                 {.severity = "warning",
                  .message = "\x1b[31mRed\x1b[0m text",
                  .path = std::nullopt,
                  .architecture = std::nullopt}},
  };
}

struct Finished {
  VerbExit exit;
  std::string output;
  std::string errors;
};

class VerbsTest : public ::testing::Test {
 protected:
  Finished run(const std::vector<std::string>& arguments, const std::string& input = {}) {
    auto request = parse_verb_arguments(arguments);
    EXPECT_TRUE(request.has_value());
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const VerbExit exit = run_verb(*request, backend, clock_view, VerbStreams{in, out, err});
    return Finished{exit, out.str(), err.str()};
  }

  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  Clock clock_view = testing::FakeClock::install(clock);
  ScriptedBackend backend;
};

TEST_F(VerbsTest, SubmitPrintsTheIdAloneOnTheFirstLineAndWaitsToTheVerdict) {
  backend.statuses = {SubmissionStatus::InProgress, SubmissionStatus::InProgress, SubmissionStatus::Accepted};
  Finished done = run({"submit", "My App.app", "--wait"});
  EXPECT_EQ(done.exit, VerbExit::Success);
  EXPECT_EQ(done.output, "sub-1\nstatus: Accepted\n");
  EXPECT_THAT(testing::lines_of(done.errors),
              ElementsAre("Submitting My App.app", "Submission sub-1: uploaded", "Submission sub-1: In Progress",
                          "Submission sub-1: Accepted"));
  EXPECT_THAT(backend.submitted, ElementsAre("My App.app"));

  Finished json = run({"submit", "My App.app", "--wait", "--json"});
  EXPECT_EQ(json.exit, VerbExit::Success);
  EXPECT_EQ(json.output, "{\"id\":\"sub-1\",\"status\":\"Accepted\"}\n");

  Finished no_wait = run({"submit", "a.zip"});
  EXPECT_EQ(no_wait.exit, VerbExit::Success);
  EXPECT_EQ(no_wait.output, "sub-1\nstatus: In Progress\n");
}

TEST_F(VerbsTest, AFailedSubmissionIsNeverSentAgain) {
  backend.submit_answer = failure(ErrorKind::FileSystem, "Failed to create zip: disk full");
  Finished failed = run({"submit", "a.zip", "--wait"});
  EXPECT_EQ(failed.exit, VerbExit::Failed);
  EXPECT_EQ(failed.output, "") << "no submission was created";
  EXPECT_THAT(failed.errors, HasSubstr("Failed to create zip: disk full\n"));
  EXPECT_EQ(backend.submitted.size(), 1u);
  EXPECT_EQ(backend.statuses.calls, 0);
}

TEST_F(VerbsTest, AnUploadThatFailsAfterCreationStillPrintsTheIdFirst) {
  backend.submit_answer = SubmissionAttempt{
      .submission_id = "sub-9",
      .outcome = failure(ErrorKind::Connection, "S3 upload request failed: Connection reset by peer")};
  Finished plain = run({"submit", "a.zip", "--wait"});
  EXPECT_EQ(plain.exit, VerbExit::Failed);
  EXPECT_EQ(plain.output, "sub-9\n") << "the id alone on the first line, as on success";
  EXPECT_THAT(plain.errors, HasSubstr("S3 upload request failed: Connection reset by peer\n"));
  EXPECT_THAT(plain.errors, HasSubstr("Submission sub-9 was created, but its file was not uploaded"));
  EXPECT_EQ(backend.statuses.calls, 0) << "nothing to wait for";

  Finished json = run({"submit", "a.zip", "--json"});
  EXPECT_EQ(json.exit, VerbExit::Failed);
  EXPECT_EQ(json.output,
            "{\"id\":\"sub-9\",\"error\":{\"text\":\"S3 upload request failed: Connection reset by peer\","
            "\"kind\":\"Connection\"}}\n");
  EXPECT_EQ(backend.submitted.size(), 2u);
}

// Without a key nothing is said of a submission: the key's text comes first.
TEST_F(VerbsTest, SubmitSaysNothingBeforeTheKeyIsFound) {
  backend.key_answer = failure("No API key: name one with TOLLIMERRA_API_KEY");
  Finished failed = run({"submit", "a.zip", "--wait"});
  EXPECT_EQ(failed.exit, VerbExit::Failed);
  EXPECT_EQ(failed.output, "");
  EXPECT_EQ(failed.errors, "No API key: name one with TOLLIMERRA_API_KEY\n");
  EXPECT_TRUE(backend.submitted.empty());
}

TEST_F(VerbsTest, InvalidPrintsTheLogsIssuesOnStandardErrorAndExitsOne) {
  backend.statuses = {SubmissionStatus::Invalid};
  backend.logs = {(transient("Log URL request failed (HTTP 503)")), invalid_log()};
  Finished invalid = run({"wait", "sub-1"});
  EXPECT_EQ(invalid.exit, VerbExit::Failed);
  EXPECT_EQ(invalid.output, "sub-1\nstatus: Invalid\n");
  EXPECT_THAT(
      invalid.errors,
      AllOf(HasSubstr("Submission sub-1 is Invalid: Archive contains critical validation errors\n"),
            HasSubstr("error: My App.zip/My App.app/Contents/MacOS/My App: The binary is not signed. (arm64)\n"),
            HasSubstr("warning: \xEF\xBF\xBD[31mRed\xEF\xBF\xBD[0m text\n"),
            HasSubstr("Log URL request failed (HTTP 503) (trying again in 2s)\n")));
  EXPECT_THAT(invalid.errors, Not(HasSubstr("\x1b"))) << "no escape sequence from the service reaches the terminal";

  Finished json = run({"wait", "sub-1", "--json"});
  const Json object = Json::parse(json.output);
  EXPECT_EQ(object.at("id"), "sub-1");
  EXPECT_EQ(object.at("status"), "Invalid");
  EXPECT_EQ(object.at("log").at("issues").size(), 2u);
}

TEST_F(VerbsTest, TheTimeLimitExitsThreeWithTheIdSoThatWaitCanPickItUp) {
  const auto start = clock->now();
  Finished late = run({"submit", "a.zip", "--wait", "--timeout", "3m"});
  EXPECT_EQ(late.exit, VerbExit::TimeLimit);
  EXPECT_EQ(clock->now(), start + 3min);
  EXPECT_EQ(late.output, "sub-1\nstatus: In Progress\n");
  EXPECT_THAT(late.errors, HasSubstr("Run `tollimerra wait sub-1` to keep waiting.\n"));

  Finished json = run({"wait", "sub-1", "--timeout", "90s", "--json"});
  EXPECT_EQ(json.exit, VerbExit::TimeLimit);
  EXPECT_EQ(json.output, "{\"id\":\"sub-1\",\"status\":\"InProgress\",\"timedOut\":true}\n");
}

TEST_F(VerbsTest, APermanentFailureEndsAtOnceAndATransientOneIsRetried) {
  backend.statuses = {(permanent("Status check failed (HTTP 401): Unauthenticated"))};
  Finished refused = run({"wait", "sub-1"});
  EXPECT_EQ(refused.exit, VerbExit::Failed);
  EXPECT_EQ(backend.statuses.calls, 1);
  EXPECT_THAT(refused.errors, HasSubstr("Status check failed (HTTP 401): Unauthenticated\n"));

  backend.statuses = {(transient("Status request failed: Connection refused")), SubmissionStatus::Accepted};
  Finished status = run({"status", "sub-1"});
  EXPECT_EQ(status.exit, VerbExit::Success);
  EXPECT_EQ(status.output, "sub-1\nstatus: Accepted\n");
  EXPECT_THAT(status.errors, HasSubstr("Status request failed: Connection refused (trying again in 2s)\n"));

  backend.histories = {(transient("History request failed (HTTP 502)"))};
  const auto start = clock->now();
  Finished history = run({"history"});
  EXPECT_EQ(history.exit, VerbExit::Failed);
  EXPECT_EQ(clock->now(), start + retry::query_retry_limit) << "retried until the query limit";
}

TEST_F(VerbsTest, StapleRetriesAMissingTicketForFiveMinutes) {
  backend.statuses = {SubmissionStatus::Accepted};
  backend.staples = {not_published("ticket not found"), not_published("ticket not found"), Status{}};
  Finished stapled = run({"submit", "a.dmg", "--staple"});
  EXPECT_EQ(stapled.exit, VerbExit::Success);
  EXPECT_EQ(backend.staples.calls, 3);
  EXPECT_EQ(stapled.output, "sub-1\nstatus: Accepted\nstapled: a.dmg\n");

  backend.staples = {not_published("ticket not found")};
  const auto start = clock->now();
  Finished missing = run({"submit", "a.dmg", "--staple", "--json"});
  EXPECT_EQ(missing.exit, VerbExit::Failed);
  EXPECT_EQ(clock->now() - start, 5min);
  EXPECT_EQ(missing.output,
            "{\"id\":\"sub-1\",\"status\":\"Accepted\",\"stapled\":false,"
            "\"error\":{\"text\":\"ticket not found\",\"kind\":\"NotFound\"}}\n");

  // A file that can never be stapled ends the staple at once.
  backend.staples = {(permanent("Stapling failed: unsupported file type"))};
  const auto refused_at = clock->now();
  Finished refused = run({"submit", "a.dmg", "--staple"});
  EXPECT_EQ(refused.exit, VerbExit::Failed);
  EXPECT_EQ(backend.staples.calls, 1);
  EXPECT_EQ(clock->now(), refused_at);
  EXPECT_THAT(refused.errors, HasSubstr("Stapling failed: unsupported file type\n"));
}

TEST_F(VerbsTest, KeysListShowsTheEnvironmentKeyAsTheActiveOneWithoutTheKeychain) {
  Finished keychain = run({"keys", "list"});
  EXPECT_EQ(keychain.exit, VerbExit::Success);
  ASSERT_EQ(backend.calls.size(), 1u);
  EXPECT_EQ(backend.calls[0].first, "list_credentials");

  backend.calls.clear();
  backend.environment =
      EnvironmentKey{.key_file = "/secrets/AuthKey_ENVKEY.p8", .key_id = "ENVKEY", .issuer_id = "ISS"};
  Finished listed = run({"keys", "list"});
  EXPECT_EQ(listed.exit, VerbExit::Success);
  EXPECT_EQ(listed.output, "ENVKEY\tISS\tTOLLIMERRA_API_KEY\tactive\n");
  EXPECT_EQ(listed.errors, "The active key comes from TOLLIMERRA_API_KEY; the keychain is not read while it is set.\n");
  EXPECT_TRUE(backend.calls.empty()) << "the keychain is not asked";
}

TEST_F(VerbsTest, KeyVerbsGoThroughTheCommandTableWithTheKeyFromStandardInput) {
  Finished added =
      run({"keys", "add", "--key-id", "ABC", "--issuer", "ISS", "--label", "CI"}, "-----BEGIN PRIVATE KEY-----");
  EXPECT_EQ(added.exit, VerbExit::Success);
  ASSERT_EQ(backend.calls.size(), 1u);
  EXPECT_EQ(backend.calls[0].first, "add_credential");
  EXPECT_EQ(backend.calls[0].second.at("p8Content"), "-----BEGIN PRIVATE KEY-----");
  EXPECT_EQ(added.output, "added: ABC\n");

  Finished empty = run({"keys", "add", "--key-id", "ABC", "--issuer", "ISS", "--label", "CI"}, " \n");
  EXPECT_EQ(empty.exit, VerbExit::UsageError);
  EXPECT_THAT(empty.errors, HasSubstr("usage: tollimerra keys add"));
  EXPECT_EQ(backend.calls.size(), 1u);

  EXPECT_EQ(run({"keys", "use", "ABC"}).exit, VerbExit::Success);
  backend.answers["list_credentials"] =
      Json::array({{{"key_id", "ABC"}, {"issuer_id", "ISS"}, {"label", "CI"}, {"is_active", true}}});
  EXPECT_EQ(run({"keys", "remove", "ABC"}).exit, VerbExit::Success);
  ASSERT_EQ(backend.calls.size(), 4u);
  EXPECT_EQ(backend.calls[1], (std::pair<std::string, Json>{"set_active_credential", {{"keyId", "ABC"}}}));
  EXPECT_EQ(backend.calls[2].first, "list_credentials");
  EXPECT_EQ(backend.calls[3], (std::pair<std::string, Json>{"delete_credential", {{"keyId", "ABC"}}}));

  // An ID the keychain does not hold is not deleted, and says so.
  Finished unknown = run({"keys", "remove", "NOPE"});
  EXPECT_EQ(unknown.exit, VerbExit::Failed);
  EXPECT_EQ(unknown.output, "");
  EXPECT_EQ(unknown.errors, "Credential not found: NOPE\n");
  EXPECT_EQ(backend.calls.back().first, "list_credentials");
}

const Json imported_identity = {{"identity", "Developer ID Application: Test Developer (TEAM123456)"},
                                {"kind", "application"},
                                {"teamId", "TEAM123456"},
                                {"sha1", "507841B25BD50D081381995F96B0B98EDE59712E"},
                                {"notAfter", "2029-03-22T03:41:10Z"}};

// The password of `identities import` comes from the variable when it is
// set, else from the terminal without echo, else from standard input; it
// goes to the command and nowhere else.
TEST_F(VerbsTest, IdentitiesImportTakesThePasswordFromTheVariableTheTerminalOrStandardInput) {
  backend.answers["import_signing_identity"] = imported_identity;
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    bool terminal;
    std::string input;
    std::string expected_password;
  };
  for (const Case& test : std::vector<Case>{
           {"standard input, its first line", std::nullopt, false, "s3cret word\r\nsecond line\n", "s3cret word"},
           {"the variable before standard input", "from-variable", false, "from-input\n", "from-variable"},
           {"the variable before the terminal", "from-variable", true, "", "from-variable"},
           {"the terminal", std::nullopt, true, "", "typed"},
           {"standard input without a line feed", std::nullopt, false, "last", "last"},
       }) {
    SCOPED_TRACE(test.name);
    backend.calls.clear();
    backend.p12_password = test.variable;
    std::istringstream in(test.input);
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::string> prompts;
    VerbStreams streams{in, out, err};
    if (test.terminal) {
      streams.read_hidden_line = [&](std::string_view prompt) -> Result<std::string> {
        prompts.emplace_back(prompt);
        return std::string("typed");
      };
    }
    auto request = parse_verb_arguments({"identities", "import", "/certs/Developer ID.p12"});
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(run_verb(*request, backend, clock_view, streams), VerbExit::Success) << err.str();
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].first, "import_signing_identity");
    EXPECT_EQ(backend.calls[0].second,
              (Json{{"p12Path", "/certs/Developer ID.p12"}, {"password", test.expected_password}}));
    EXPECT_EQ(out.str(),
              "imported: 507841B25BD50D081381995F96B0B98EDE59712E\tDeveloper ID Application: Test Developer "
              "(TEAM123456)\n");
    EXPECT_THAT(out.str() + err.str(), Not(HasSubstr(test.expected_password)));
    if (test.terminal && !test.variable) {
      EXPECT_THAT(prompts, ElementsAre("Password for /certs/Developer ID.p12: "));
    } else {
      EXPECT_TRUE(prompts.empty());
    }
  }

  // No password at all is a usage error, and nothing is imported.
  backend.calls.clear();
  backend.p12_password.reset();
  Finished none = run({"identities", "import", "a.p12"}, "");
  EXPECT_EQ(none.exit, VerbExit::UsageError);
  EXPECT_THAT(none.errors, HasSubstr("usage: tollimerra identities import FILE.p12"));
  EXPECT_TRUE(backend.calls.empty());

  // The command's failure goes to standard error unchanged.
  backend.answers["import_signing_identity"] = std::unexpected(
      InvocationFailure{.kind = FailureKind::CommandFailed, .message = "The password does not open this .p12 file"});
  Finished refused = run({"identities", "import", "a.p12"}, "wrong\n");
  EXPECT_EQ(refused.exit, VerbExit::Failed);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors, "The password does not open this .p12 file\n");
}

TEST_F(VerbsTest, IdentitiesListAndRemoveGoThroughTheCommandTable) {
  backend.answers["signing_identities"] = Json::array();
  Finished empty = run({"identities", "list"});
  EXPECT_EQ(empty.exit, VerbExit::Success);
  EXPECT_EQ(empty.output, "");
  EXPECT_THAT(empty.errors, HasSubstr("tollimerra identities import FILE.p12"));

  Json installer = imported_identity;
  installer["identity"] = "Developer ID Installer: \x1b[31mRed\x1b[0m (TEAM123456)";
  installer["kind"] = "installer";
  installer["sha1"] = "0123456789ABCDEF0123456789ABCDEF01234567";
  backend.answers["signing_identities"] = Json::array({imported_identity, installer});
  Finished listed = run({"identities", "list"});
  EXPECT_EQ(listed.exit, VerbExit::Success);
  EXPECT_THAT(testing::lines_of(listed.output),
              ElementsAre("507841B25BD50D081381995F96B0B98EDE59712E\tapplication\t2029-03-22T03:41:10Z\t"
                          "Developer ID Application: Test Developer (TEAM123456)",
                          "0123456789ABCDEF0123456789ABCDEF01234567\tinstaller\t2029-03-22T03:41:10Z\t"
                          "Developer ID Installer: \xef\xbf\xbd[31mRed\xef\xbf\xbd[0m (TEAM123456)"));

  Finished json = run({"identities", "list", "--json"});
  EXPECT_EQ(json.exit, VerbExit::Success);
  EXPECT_EQ(Json::parse(json.output), (Json{{"identities", Json::array({imported_identity, installer})}}));

  backend.calls.clear();
  Finished removed = run({"identities", "remove", "507841b25bd50d081381995f96b0b98ede59712e"});
  EXPECT_EQ(removed.exit, VerbExit::Success);
  EXPECT_EQ(removed.output, "removed: 507841b25bd50d081381995f96b0b98ede59712e\n");
  ASSERT_EQ(backend.calls.size(), 1u);
  EXPECT_EQ(backend.calls[0], (std::pair<std::string, Json>{"delete_signing_identity",
                                                            {{"sha1", "507841b25bd50d081381995f96b0b98ede59712e"}}}));

  backend.answers["delete_signing_identity"] = std::unexpected(InvocationFailure{
      .kind = FailureKind::CommandFailed, .message = "No signing identity with the SHA-1 AB is in the keychain"});
  Finished unknown = run({"identities", "remove", "AB"});
  EXPECT_EQ(unknown.exit, VerbExit::Failed);
  EXPECT_EQ(unknown.errors, "No signing identity with the SHA-1 AB is in the keychain\n");
}

// Without --identity the only Developer ID Application identity signs; none
// or several is for the user to settle, and the texts say how.
TEST_F(VerbsTest, SignChoosesTheOnlyApplicationIdentityAndReportsWarnings) {
  const auto identity = [](const std::string& sha1, const std::string& kind) {
    return Json{{"identity", "Developer ID " + kind + ": Someone (TEAM123456)"},
                {"kind", kind == "Application" ? "application" : "installer"},
                {"teamId", "TEAM123456"},
                {"sha1", sha1},
                {"notAfter", "2029-03-22T03:41:10Z"}};
  };
  backend.answers["signing_identities"] = Json::array({identity("AAAA", "Installer"), identity("BBBB", "Application")});
  backend.sign_answer = signing::SignReport{
      .identifier = "tool",
      .identity = {.identity = "Developer ID Application: Someone (TEAM123456)", .team_id = "TEAM123456"},
      .warnings = {"the SDK is older than 10.9"}};
  Finished chosen = run({"sign", "build/tool", "--timestamp-url", "http://127.0.0.1:1/ts"});
  EXPECT_EQ(chosen.exit, VerbExit::Success) << chosen.errors;
  ASSERT_EQ(backend.signed_files.size(), 1U);
  EXPECT_EQ(backend.signed_files[0].first, "build/tool");
  EXPECT_EQ(backend.signed_files[0].second.identity, "BBBB");
  EXPECT_EQ(backend.signed_files[0].second.timestamp_url, "http://127.0.0.1:1/ts");
  EXPECT_EQ(chosen.output, "signed: build/tool as tool by Developer ID Application: Someone (TEAM123456)\n");
  EXPECT_EQ(chosen.errors, "warning: the SDK is older than 10.9\n");

  struct Case {
    Json identities;
    const char* text;
  };
  for (const auto& test : std::vector<Case>{
           {Json::array({identity("AAAA", "Installer")}), "tollimerra identities import FILE.p12"},
           {Json::array({identity("BBBB", "Application"), identity("CCCC", "Application")}),
            "several identities can sign; name one with --identity:\n  BBBB  "},
       }) {
    backend.signed_files.clear();
    backend.answers["signing_identities"] = test.identities;
    Finished refused = run({"sign", "build/tool"});
    EXPECT_EQ(refused.exit, VerbExit::Failed);
    EXPECT_THAT(refused.errors, HasSubstr(test.text));
    EXPECT_TRUE(backend.signed_files.empty());
  }

  backend.sign_answer = failure(ErrorKind::Refused, "Code signing failed: the file is not Mach-O");
  Finished failed = run({"sign", "build/tool", "--identity", "BBBB", "--json"});
  EXPECT_EQ(failed.exit, VerbExit::Failed);
  EXPECT_EQ(failed.errors, "Code signing failed: the file is not Mach-O\n");
  EXPECT_EQ(failed.output,
            "{\"error\":{\"text\":\"Code signing failed: the file is not Mach-O\",\"kind\":\"Refused\"}}\n");
}

TEST_F(VerbsTest, VerifyExitsByTheVerdictAndPrintsTheReport) {
  const Json report = {{"valid", false},
                       {"identifier", "tool"},
                       {"teamId", "TEAM123456"},
                       {"authorities", Json::array({"Developer ID Application: Someone (TEAM123456)", "Root"})},
                       {"timestamp", nullptr},
                       {"runtime", true},
                       {"problems", Json::array({"x86_64: page 3 does not match its hash"})}};
  backend.answers["verify_signature"] = report;
  Finished damaged = run({"verify", "tool"});
  EXPECT_EQ(damaged.exit, VerbExit::Failed);
  EXPECT_THAT(
      testing::lines_of(damaged.output),
      ElementsAre("not valid: tool", "identifier: tool", "team: TEAM123456",
                  "authority: Developer ID Application: Someone (TEAM123456)", "authority: Root", "timestamp: none",
                  "hardened runtime: yes", "problem: x86_64: page 3 does not match its hash"));
  EXPECT_EQ(backend.calls.back(), (std::pair<std::string, Json>{"verify_signature", {{"appPath", "tool"}}}));

  Json valid = report;
  valid["valid"] = true;
  valid["problems"] = Json::array();
  backend.answers["verify_signature"] = valid;
  Finished json = run({"verify", "tool", "--json"});
  EXPECT_EQ(json.exit, VerbExit::Success);
  EXPECT_EQ(Json::parse(json.output), valid);

  backend.answers["verify_signature"] = std::unexpected(
      InvocationFailure{.kind = FailureKind::CommandFailed, .message = "Signature verification failed: not Mach-O"});
  Finished unreadable = run({"verify", "notes.txt"});
  EXPECT_EQ(unreadable.exit, VerbExit::Failed);
  EXPECT_EQ(unreadable.errors, "Signature verification failed: not Mach-O\n");
}

}  // namespace
}  // namespace tollimerra
