/*
 * Runs workflows against fake tools, an in-memory secret store and a fake clock, and checks the
 * recorded steps, the errors and the programs started. Two outcomes are kept apart throughout: a
 * step that fails gives a result with success false and the steps so far, while a run that cannot
 * go on gives an error and no result. Some tests go through the command registry and see JSON or a
 * command failure; others call run_workflow directly to look at the result's fields. Fakes must be
 * installed after start_over(), which replaces them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/workflow.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "services/crypto/crypto.hpp"
#include "support/command_services.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_process_runner.hpp"
#include "support/secret_store.memory.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"

// The runner's steps that need no network: the tools, the token and the
// packaging before anything is sent. Runs that reach the notary are tested
// against the stand-in service among the system tests.
namespace tollimerra {
namespace {

using namespace std::chrono_literals;
using testing::exited;
using testing::FakeClock;
using testing::FakeProcessRunner;
using testing::TempDirectory;
using Strings = std::vector<std::string>;

// Nothing exists at this path; the fake tools merely receive it as an argument.
constexpr const char* app = "/Users/me/Build/My App.app";
constexpr const char* identity = "Developer ID Application: Example (TEAM123456)";
constexpr const char* no_credential =
    "No active credential. Please set an active API key first, or name one with TOLLIMERRA_API_KEY (the .p8 file's "
    "path), TOLLIMERRA_API_KEY_ID and TOLLIMERRA_API_ISSUER.";

// What a fake tool does: how long it takes on the fake clock, and how it ends.
struct ToolRun {
  // By default a tool exits with 0 and takes no time, so a test names just what differs.
  Result<ProcessOutput> outcome = exited(0);
  std::chrono::nanoseconds takes = 0ns;
};

class WorkflowRunnerTest : public ::testing::Test {
 protected:
  TempDirectory work_;
  std::shared_ptr<FakeProcessRunner> tools_ = std::make_shared<FakeProcessRunner>();
  // Kept apart from tools_ because packaging has its own process runner, through which ditto is
  // started.
  std::shared_ptr<FakeProcessRunner> packaging_tools_ = std::make_shared<FakeProcessRunner>();
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // Built from the members above, so it has to be declared after them: members are initialised in
  // the order of declaration.
  CommandServices context_ = make_context();
  ThreadPerTaskRunner runner_;

  CommandServices make_context() {
    return CommandServices{
        .credentials = std::make_shared<CredentialStore>(secrets_, work_ / "locks"),
        // Nothing here may reach a network: a closed port answers at once.
        .notary = testing::real_notary_access(
            {.notary_base_url = "http://127.0.0.1:9/notary/v2", .api_base_url = "http://127.0.0.1:9/v1"}),
        .packaging = packaging_tools(),
        .processes = tools_,
        .clock = FakeClock::install(clock_),
    };
  }

  // The process id and the wall time are fixed, so whatever packaging derives from them is the
  // same in every run.
  zip::PackagingTools packaging_tools() {
    return zip::PackagingTools{
        .processes = packaging_tools_,
        .archiver = make_archiver(),
        .plist_reader = make_plist_reader(),
        .temporary_directory = work_.path(),
        .process_id = 7,
        .wall_now = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000000)); }};
  }

  // A fresh set of fakes and an empty keychain, for the next case of a table.
  void start_over() {
    tools_ = std::make_shared<FakeProcessRunner>();
    packaging_tools_ = std::make_shared<FakeProcessRunner>();
    secrets_ = std::make_shared<MemorySecretStore>();
    // The old context still holds the previous fakes through its shared pointers, so new ones take
    // effect only once it is rebuilt. The clock and the work directory stay, which does no harm
    // because durations are differences.
    context_ = make_context();
  }
  void install(const std::string& program, ToolRun run) {
    // The clock moves while the tool "runs", which is how a step gets its duration. Clock and run
    // are captured by value, so the handler does not depend on the caller's variables.
    tools_->install(program, [clock = clock_, run](const FakeProcessRunner::Call&) {
      clock->advance(run.takes);
      return run.outcome;
    });
  }
  // xcrun answers "stapler staple" and "stapler validate" differently.
  void install_xcrun(ToolRun staple, ToolRun validate) {
    tools_->install("xcrun", [clock = clock_, staple, validate](const FakeProcessRunner::Call& call) {
      // The first argument is "stapler" and the second the action; at() throws if a call comes
      // without one.
      const ToolRun& run = call.arguments.at(1) == "staple" ? staple : validate;
      clock->advance(run.takes);
      return run.outcome;
    });
  }
  void install_ditto(Result<ProcessOutput> outcome) {
    packaging_tools_->install("ditto", [outcome](const FakeProcessRunner::Call&) { return outcome; });
  }
  // The assertions return from this helper alone, so a test whose key could not be stored goes on
  // and fails later for lack of a credential.
  void add_active_key() {
    CredentialStore& store = *context_.credentials;
    ASSERT_TRUE(store.store_credential({"KEY123", "issuer-1", "CI"},
                                       testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256))));
    ASSERT_TRUE(store.set_active("KEY123"));
  }
  // Lists the calls of tools_ first and those of packaging_tools_ after them, so the order across
  // the two is not the order in time. It matches in the tests here because codesign runs before
  // ditto.
  [[nodiscard]] std::vector<std::string> programs_run() const {
    std::vector<std::string> programs;
    for (const auto& call : tools_->calls) programs.push_back(call.program);
    for (const auto& call : packaging_tools_->calls) programs.push_back(call.program);
    return programs;
  }
  // The command table is built anew from the current context_, so a call after start_over() sees
  // the new fakes.
  Outcome call(const std::string& path, const std::string& preset, const std::string& signing_identity) {
    CommandRegistry registry(make_command_table(context_), runner_);
    return registry.invoke_and_wait("run_workflow",
                                    {{"filePath", path}, {"preset", preset}, {"signingIdentity", signing_identity}});
  }
};

TEST_F(WorkflowRunnerTest, UnknownPresetsAndMissingIdentitiesFailBeforeAnyStep) {
  struct Case {
    std::string preset;
    std::string identity;
    std::string error;
  };
  const std::string required = "Signing identity is required for workflows that include code signing";
  // Both tools would succeed, so a step started by mistake shows in programs_run() below.
  install("codesign", {});
  install("xcrun", {});
  // "full " with an empty identity gets the preset error, which shows that the preset is looked up
  // before the identity is required.
  for (const auto& test : std::vector<Case>{
           {"full", "", required},
           {"sign_and_notarize", "", required},
           {"Full", identity, "Unknown workflow preset: Full"},
           {"full ", "", "Unknown workflow preset: full "},
           {"", "", "Unknown workflow preset: "},
       }) {
    auto outcome = call(app, test.preset, test.identity);
    ASSERT_FALSE(outcome) << '"' << test.preset << "\": " << outcome->dump();
    EXPECT_EQ(outcome.error().kind, FailureKind::CommandFailed);
    EXPECT_EQ(outcome.error().message, test.error);
  }
  EXPECT_EQ(programs_run(), Strings{});
}

TEST_F(WorkflowRunnerTest, RestapleStaplesThenVerifiesAndTimesEachStepInWholeMilliseconds) {
  install_xcrun({.takes = 250ms + 500us}, {.takes = 1'999'999ns});
  auto outcome = call(app, "restaple", "");
  ASSERT_TRUE(outcome) << outcome.error().message;
  // The total is measured over the run and not added up from the steps: 250.5 ms and 1.999999 ms
  // are recorded as 250 and 1, but together they make 252.499999 ms, hence 252 and not 251.
  EXPECT_EQ(outcome->dump(), R"({"success":true,"preset":"restaple","steps":[)"
                             R"({"step":"Staple","status":"completed","duration_ms":250,"error":null},)"
                             R"({"step":"Verify","status":"completed","duration_ms":1,"error":null}],)"
                             R"("submission_id":null,"output_path":null,"total_duration_ms":252})");
  ASSERT_EQ(tools_->calls.size(), 2U);
  EXPECT_EQ(tools_->calls[0].arguments, (Strings{"stapler", "staple", app}));
  EXPECT_EQ(tools_->calls[1].arguments, (Strings{"stapler", "validate", app}));
}

TEST_F(WorkflowRunnerTest, AFailedStepIsRecordedWithItsStandardErrorAndEndsTheRun) {
  struct Case {
    const char* name;
    std::string preset;
    ToolRun codesign;
    ToolRun staple;
    ToolRun validate;
    std::vector<StepResult> steps;
  };
  const ToolRun ok{.takes = 5ms};
  // Both streams carry text so that the expected message proves which one is used.
  const ToolRun fails{.outcome = exited(65, "printed on stdout", "the reason"), .takes = 40ms};
  using enum WorkflowStep;
  for (const auto& test : std::vector<Case>{
           {"restaple: Verify does not run after a failed Staple",
            "restaple",
            ok,
            fails,
            ok,
            {{Staple, StepStatus::Failed, 40, "Stapling failed: the reason"}}},
           {"restaple: Verify fails",
            "restaple",
            ok,
            ok,
            fails,
            {{Staple, StepStatus::Completed, 5, std::nullopt},
             {Verify, StepStatus::Failed, 40, "Staple validation failed: the reason"}}},
           {"full: nothing runs after a failed CodeSign",
            "full",
            fails,
            ok,
            ok,
            {{CodeSign, StepStatus::Failed, 40, "Code signing failed: the reason"}}},
       }) {
    start_over();
    install("codesign", test.codesign);
    install_xcrun(test.staple, test.validate);
    // Called directly, because a failed step is still a value here: the outer Result holds, and
    // success inside it is false.
    auto result = run_workflow(context_, zip::Packager(context_.packaging), app, test.preset, identity);
    ASSERT_TRUE(result) << test.name << ": " << result.error();
    EXPECT_FALSE(result->success) << test.name;
    EXPECT_EQ(result->preset, test.preset);
    // Steps are compared through their JSON, so one check covers names, states, durations and
    // errors, and a mismatch prints readably.
    EXPECT_EQ(to_json(*result)["steps"], to_json(WorkflowResult{.steps = test.steps})["steps"]) << test.name;
    // Each step in these cases starts one tool, so an equal count means that nothing ran after the
    // failure.
    EXPECT_EQ(tools_->calls.size(), test.steps.size()) << test.name;
    EXPECT_FALSE(result->submission_id);
    EXPECT_FALSE(result->output_path);
    // Every step but the last takes 5 ms and the failing one 40 ms: one step gives 40, two give
    // 45.
    EXPECT_EQ(result->total_duration_ms, 5 * (test.steps.size() - 1) + 40) << test.name;
  }
}

// An abort loses the step list, even when codesign or the stapler has already run; what did run is
// visible through the fakes alone.
TEST_F(WorkflowRunnerTest, AbortsAnswerOnlyTheirText) {
  struct Case {
    const char* name;
    std::string preset;
    // Without a value codesign is not installed at all, which differs from a tool that is there
    // and fails to start.
    std::optional<Result<ProcessOutput>> codesign;
    Result<ProcessOutput> staple;
    Result<ProcessOutput> validate;
    std::optional<Result<ProcessOutput>> ditto;
    bool active_key;
    std::string error;
    Strings programs;
  };
  const auto ok = exited(0);
  // With no active key the runs never reach ditto, so the token is obtained before anything is
  // packaged. The quick preset gets an identity it does not need and must still not call codesign.
  for (const auto& test : std::vector<Case>{
           {"the stapler cannot start",
            "restaple",
            ok,
            failure("No such file or directory"),
            ok,
            {},
            false,
            "Failed to run xcrun stapler: No such file or directory",
            {"xcrun"}},
           {"the validation cannot start",
            "restaple",
            ok,
            ok,
            failure("Permission denied"),
            {},
            false,
            "Failed to run xcrun stapler validate: Permission denied",
            {"xcrun", "xcrun"}},
           {"codesign is not installed",
            "full",
            std::nullopt,
            ok,
            ok,
            {},
            true,
            "Failed to run codesign: No such file or directory",
            {"codesign"}},
           {"no token: quick ignores the identity and signs nothing",
            "quick",
            ok,
            ok,
            ok,
            {},
            false,
            no_credential,
            {}},
           {"no token after signing", "sign_and_notarize", ok, ok, ok, {}, false, no_credential, {"codesign"}},
           {"packaging fails after signing",
            "sign_and_notarize",
            ok,
            ok,
            ok,
            exited(1, "", "ditto: No space left"),
            true,
            "Failed to zip .app bundle: ditto: No space left",
            {"codesign", "ditto"}},
       }) {
    SCOPED_TRACE(test.name);
    start_over();
    if (test.codesign) install("codesign", {.outcome = *test.codesign});
    install_xcrun({.outcome = test.staple}, {.outcome = test.validate});
    if (test.ditto) install_ditto(*test.ditto);
    if (test.active_key) add_active_key();
    const auto bundle = work_ / "My App.app";
    // Gives the packaging case a real bundle directory with a file in it; the expected error has
    // to come from ditto and not from a missing path.
    testing::write_file(bundle / "Contents" / "Info.plist", "<plist/>");

    auto outcome = call(bundle.string(), test.preset, identity);
    ASSERT_FALSE(outcome) << outcome->dump();
    EXPECT_EQ(outcome.error().kind, FailureKind::CommandFailed);
    EXPECT_EQ(outcome.error().message, test.error);
    EXPECT_EQ(programs_run(), test.programs);
  }
}

// Only an empty identity counts as missing. There is no active key, so the run ends right after
// signing and the arguments of that single call can be examined.
TEST_F(WorkflowRunnerTest, AnIdentityOfASpaceCountsAsPresentAndReachesCodesignUnchanged) {
  install("codesign", {});
  auto result = run_workflow(context_, zip::Packager(context_.packaging), "-app.app", "sign_and_notarize", " ");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, no_credential);
  ASSERT_EQ(tools_->calls.size(), 1U);
  // The path gains a leading "./" because codesign would otherwise read "-app.app" as options.
  EXPECT_EQ(tools_->calls[0].arguments,
            (Strings{"--deep", "--force", "--options", "runtime", "--sign", " ", "--timestamp", "./-app.app"}));
}

// The app does not exist, but the fake codesign does not look, so the run gets as far as Notarize.
// Unlike a missing token, a failure to hash is recorded as a step and leaves the run with a
// result.
TEST_F(WorkflowRunnerTest, AHashingFailureIsAStepFailureOfNotarize) {
  install("codesign", {.takes = 3ms});
  // Without a key the run would abort with the credential error before this failure could show.
  add_active_key();
  const auto missing = work_ / "gone" / "My App.app";
  auto result =
      run_workflow(context_, zip::Packager(context_.packaging), missing.string(), "sign_and_notarize", identity);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  ASSERT_EQ(result->steps.size(), 2U);
  EXPECT_EQ(result->steps[0].status, StepStatus::Completed);
  EXPECT_EQ(result->steps[1].step, WorkflowStep::Notarize);
  EXPECT_EQ(result->steps[1].status, StepStatus::Failed);
  // The expected text comes from hashing the same missing path, so the test does not depend on how
  // the platform words the error.
  auto expected = crypto::compute_sha256(missing);
  ASSERT_FALSE(expected);
  EXPECT_EQ(result->steps[1].error, expected.error().text);
  EXPECT_FALSE(result->submission_id);
  // All of it is codesign's 3 ms; the failed step does not move the fake clock.
  EXPECT_EQ(result->total_duration_ms, 3U);
}

}  // namespace
}  // namespace tollimerra
