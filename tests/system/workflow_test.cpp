#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "support/command_services.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_process_runner.hpp"
#include "support/secret_store.memory.hpp"
#include "support/standin.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"

// Whole workflow runs against the stand-in notary and storage service, with
// the signing and stapling tools replaced by scripted fakes and time by a
// fake monotonic clock whose pauses cost nothing.
namespace tollimerra {
namespace {

using namespace std::chrono_literals;
using test_support::StandinService;
using testing::exited;
using testing::FakeClock;
using testing::FakeProcessRunner;
using testing::TempDirectory;
using testing::write_file;
using Strings = std::vector<std::string>;

constexpr const char* key_id = "WFKEY12345";
constexpr const char* issuer_id = "69a6de7f-1a2b-47e3-e053-5b8c7c11a4d1";
constexpr const char* identity = "Developer ID Application: Example (TEAM123456)";
// The text expected when the final status is Invalid; the service's own status word stands in the
// brackets.
constexpr const char* rejected = "Notarization was rejected (Invalid). Check the log for details.";

// What happened, in order: a token minted (its private key read) or a pause.
class EventLog {
 public:
  // Locked because key reads and pauses can happen on the thread that carries out the run while
  // the test's thread looks at the log.
  void add(std::string event) {
    std::scoped_lock lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Hands out a copy, so the caller compares a fixed snapshot after the lock is released.
  [[nodiscard]] Strings events() const {
    std::scoped_lock lock(mutex_);
    return events_;
  }

 private:
  // Mutable so that the const reader can take the lock too.
  mutable std::mutex mutex_;
  Strings events_;
};

// Notes every read of a private key item: each token minted reads it once.
class TokenCountingSecretStore final : public SecretStore {
 public:
  // Shares the inner store with the fixture, so a failure planted there through secrets_ also
  // reaches the code that reads through this wrapper.
  TokenCountingSecretStore(std::shared_ptr<SecretStore> inner, std::shared_ptr<EventLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  Result<std::optional<std::string>> read(const SecretEntry& entry) override {
    // Only accounts with this prefix count, so reads of the credential list leave no event. The
    // event is added before the read, so an attempt that then fails is logged as well.
    if (entry.account.starts_with("credential-p8:")) log_->add("token");
    return inner_->read(entry);
  }
  Status write(const SecretEntry& entry, const std::string& value) override { return inner_->write(entry, value); }
  Result<bool> remove(const SecretEntry& entry) override { return inner_->remove(entry); }
  Status reach() override { return inner_->reach(); }

 private:
  std::shared_ptr<SecretStore> inner_;
  std::shared_ptr<EventLog> log_;
};

// Cuts each step of a report down to [step, status, error] and drops duration_ms, so a comparison
// does not depend on timing. For example
// {"step":"Notarize","status":"completed","duration_ms":0,"error":null} becomes
// ["Notarize","completed",null]. A missing member makes at() throw, which fails the test.
Json steps_of(const Json& result) {
  Json steps = Json::array();
  for (const auto& entry : result.at("steps"))
    steps.push_back({entry.at("step"), entry.at("status"), entry.at("error")});
  return steps;
}

// Builds the same three-element array that steps_of yields, in the same order; the two must change
// together. A null error is what a completed step reports.
Json step(const char* name, const char* status = "completed", const Json& error = nullptr) {
  return {name, status, error};
}

// Gives a status script of equal entries with an optional different last one: repeated("In
// Progress", 2, "Accepted") is ["In Progress","In Progress","Accepted"].
Json repeated(const std::string& status, std::size_t times, std::optional<std::string> last = std::nullopt) {
  Json script = Json::array();
  for (std::size_t i = 0; i < times; ++i) script.push_back(status);
  if (last) script.push_back(*last);
  return script;
}

// GoogleTest builds a new fixture object for each test, so directories, secrets, fake tools, clock
// and registry start fresh, and only the static members carry over from one test to the next.
class WorkflowSystemTest : public ::testing::Test {
 protected:
  // A fatal assertion is of little use here, so a failed start leaves service_ null and keeps its
  // text for SetUp to report in each test. The key pair is generated once and reused.
  static void SetUpTestSuite() {
    auto started = StandinService::start();
    if (started) {
      service_ = std::move(*started);
    } else {
      start_error_ = started.error().text;
    }
    private_key_ = testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
  }
  // Ends the service when the last test is done instead of leaving it to the destruction of static
  // objects.
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(service_) << start_error_;
    ASSERT_TRUE(service_->reset());
    ASSERT_TRUE(service_->register_key(key_id, issuer_id, private_key_));
    ASSERT_TRUE(context_.credentials->store_credential({key_id, issuer_id, "CI"}, private_key_));
    // Storing a credential does not make it the active one, and a run without an active key gets
    // no token.
    ASSERT_TRUE(context_.credentials->set_active(key_id));
    tools_->install("codesign", [](const FakeProcessRunner::Call&) { return exited(0); });
    tools_->install("xcrun", [](const FakeProcessRunner::Call&) { return exited(0); });
    // The hook holds its own share of the log. A test that calls on_pause again replaces this
    // hook, and pauses are then no longer logged.
    clock_->on_pause([log = events_](std::size_t) { log->add("pause"); });
    // The version string here ends up in the name of the distribution archive, My App-v1.2.3.zip,
    // which the tests of the full preset look for.
    write_file(bundle_ / "Contents" / "Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleShortVersionString</key><string>1.2.3</string></dict></plist>\n");
    write_file(bundle_ / "Contents" / "MacOS" / "My App", "#!/bin/sh\necho hello\n");
  }

  // An ASSERT inside a helper returns from the helper only: the test is marked as failed, but its
  // body goes on. The same holds for script below.
  void status_script(const Json& script) { ASSERT_TRUE(service_->set_defaults({{"statusScript", script}})); }
  void script(const Json& entry) { ASSERT_TRUE(service_->script(entry)); }

  // Blocks until the run has ended. The Outcome holds a value even when a step failed, so tests
  // check it first and then look at success and steps; it holds an error only when the command
  // itself gave up.
  Outcome run(const std::string& preset, const std::string& signing_identity = identity) {
    return registry_->invoke_and_wait(
        "run_workflow", {{"filePath", bundle_.string()}, {"preset", preset}, {"signingIdentity", signing_identity}});
  }
  // Answers when the run has; the run may outlive the test body's locals.
  std::future<Outcome> run_in_background(const std::string& preset) {
    // A promise can only be moved, so a lambda holding it directly could not be copied. The shared
    // pointer keeps the callback copyable and the promise alive until the answer is set.
    auto answer = std::make_shared<std::promise<Outcome>>();
    registry_->invoke("run_workflow", {{"filePath", bundle_.string()}, {"preset", preset}, {"signingIdentity", ""}},
                      [answer](Outcome outcome) { answer->set_value(std::move(outcome)); });
    return answer->get_future();
  }
  // The identifier of the one submission the stand-in holds.
  std::string created_submission() {
    // On failure, or when there is not exactly one submission, the answer is a text in parentheses
    // instead of an identifier. The comparison with the reported submission_id then fails and
    // prints the cause.
    auto listed = service_->control_json("GET", "/submissions");
    if (!listed) return "(" + listed.error().text + ")";
    if ((*listed)["submissions"].size() != 1) return "(" + listed->dump() + ")";
    return (*listed)["submissions"][0]["id"].get<std::string>();
  }
  std::size_t status_requests() {
    auto recorded = service_->requests("getSubmission");
    return recorded ? recorded->size() : 0;
  }
  // The packaging tools get temporary_ as their directory for temporary files, so an empty
  // directory means that the archive made for the upload is gone.
  [[nodiscard]] bool temporary_archives_removed() const { return std::filesystem::is_empty(temporary_.path()); }
  // Puts each argument in brackets so that its boundaries show: a path with a space must appear as
  // one [/.../My App.app], not as two arguments.
  [[nodiscard]] Strings tool_calls() const {
    Strings calls;
    for (const auto& call : tools_->calls) {
      std::string line = call.program;
      for (const auto& argument : call.arguments) line += " [" + argument + "]";
      calls.push_back(line);
    }
    return calls;
  }

  static std::unique_ptr<StandinService> service_;
  static std::string start_error_;
  static std::string private_key_;

  // The order of these members matters, since they are initialised from top to bottom: bundle_
  // needs work_, context_ needs the directories, log, stores, fakes and clock, and registry_ needs
  // context_ and runner_. Destruction goes the other way, so the registry goes before the runner
  // and the context.
  TempDirectory work_;
  TempDirectory temporary_;
  std::filesystem::path bundle_ = work_ / "Build" / "My App.app";
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<FakeProcessRunner> tools_ = std::make_shared<FakeProcessRunner>();
  // No ditto here: archives come from the built-in writer.
  std::shared_ptr<FakeProcessRunner> packaging_tools_ = std::make_shared<FakeProcessRunner>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  CommandServices context_ = make_context();
  ThreadPerTaskRunner runner_;
  std::unique_ptr<CommandRegistry> registry_ = make_registry();

  // The command table looks for the packaging tools when it is built.
  std::unique_ptr<CommandRegistry> make_registry() {
    return std::make_unique<CommandRegistry>(make_command_table(context_), runner_);
  }

 private:
  // Runs while the fixture is being constructed, before SetUp has checked the service. service_
  // may still be null then, so empty endpoints are used instead of dereferencing it, and SetUp
  // reports the failed start afterwards.
  CommandServices make_context() {
    CommandServices context{
        .credentials = std::make_shared<CredentialStore>(std::make_shared<TokenCountingSecretStore>(secrets_, events_),
                                                         work_ / "locks"),
        .notary = testing::real_notary_access(service_ ? service_->endpoints() : Endpoints{}),
        .packaging = testing::machine_packaging_tools(temporary_.path()),
        .processes = tools_,
        .clock = FakeClock::install(clock_),
    };
    // The upload limit has to stay well above the 3 s for which the storage holds back its answer
    // in the cleanup test, or that run would end in a timeout instead.
    context.notary.timeouts = {.notary = 10s, .upload = 30s};
    // Archive tools get a runner of their own, so their calls do not show up in tool_calls() or in
    // the counts taken from tools_.
    context.packaging.processes = packaging_tools_;
    return context;
  }
};

std::unique_ptr<StandinService> WorkflowSystemTest::service_;
std::string WorkflowSystemTest::start_error_;
std::string WorkflowSystemTest::private_key_;

TEST_F(WorkflowSystemTest, QuickRunUploadsPollsWithAFreshTokenEachTimeAndSucceeds) {
  // Any status text but Accepted and Invalid keeps the polling going.
  status_script({"In Progress", "Unrecognised", "Accepted"});
  auto outcome = run("quick", identity);
  ASSERT_TRUE(outcome) << outcome.error().message;

  const std::string id = created_submission();
  // Compares the report as text, so the order of its members is checked too. The three scripted
  // statuses need two pauses of 15 s, which gives 30000 ms; Notarize takes 0 ms because the fake
  // clock moves only with pauses.
  EXPECT_EQ(outcome->dump(), R"({"success":true,"preset":"quick","steps":[)"
                             R"({"step":"Notarize","status":"completed","duration_ms":0,"error":null},)"
                             R"({"step":"PollUntilDone","status":"completed","duration_ms":30000,"error":null}],)"
                             R"("submission_id":")" +
                                 id + R"(","output_path":null,"total_duration_ms":30000})");
  auto stored = service_->submission(id);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ((*stored)["upload"]["matchesDeclaredSha256"], true) << stored->dump();
  EXPECT_TRUE(temporary_archives_removed());
  EXPECT_THAT(tool_calls(), ::testing::IsEmpty()) << "quick signs nothing, whatever identity is sent";

  // One token for Notarize, then one per status request; the first request
  // goes out at once, each later one after a 15 s pause.
  EXPECT_EQ(events_->events(), (Strings{"token", "token", "pause", "token", "pause", "token"}));
  EXPECT_EQ(clock_->pauses(), (std::vector<std::chrono::milliseconds>{15s, 15s}));
  auto polled = service_->requests("getSubmission");
  ASSERT_TRUE(polled) << polled.error();
  ASSERT_EQ(polled->size(), 3U);
  for (const auto& request : *polled) EXPECT_EQ(request["auth"]["ok"], true) << request.dump();
}

// The verdict comes with the first status request, so all six steps of the full preset run through
// without a scripted wait.
TEST_F(WorkflowSystemTest, FullRunSignsNotarizesStaplesZipsAndVerifies) {
  status_script({"Accepted"});
  auto outcome = run("full");
  ASSERT_TRUE(outcome) << outcome.error().message;

  EXPECT_EQ(outcome->at("success"), true);
  EXPECT_EQ(steps_of(*outcome), Json::array({step("CodeSign"), step("Notarize"), step("PollUntilDone"), step("Staple"),
                                             step("CreateZip"), step("Verify")}));
  EXPECT_EQ(outcome->at("submission_id"), created_submission());
  // The name joins the bundle's name without .app and the version from Info.plist, and the archive
  // lies beside the bundle, not in the temporary directory.
  const auto archive = work_ / "Build" / "My App-v1.2.3.zip";
  EXPECT_EQ(outcome->at("output_path"), archive.string());
  EXPECT_GT(std::filesystem::file_size(archive), 0U);
  const std::string path = bundle_.string();
  EXPECT_EQ(tool_calls(),
            (Strings{"codesign [--deep] [--force] [--options] [runtime] [--sign] [" + std::string(identity) +
                         "] [--timestamp] [" + path + "]",
                     "xcrun [stapler] [staple] [" + path + "]", "xcrun [stapler] [validate] [" + path + "]"}));
  EXPECT_TRUE(temporary_archives_removed());
}

TEST_F(WorkflowSystemTest, RejectedSubmissionFailsPollingAndKeepsTheSubmissionId) {
  status_script({"In Progress", "Invalid"});
  auto outcome = run("full");
  ASSERT_TRUE(outcome) << outcome.error().message;

  EXPECT_EQ(outcome->at("success"), false);
  // The report ends with the failed step: Staple, CreateZip and Verify are left out, not listed as
  // skipped.
  EXPECT_EQ(steps_of(*outcome),
            Json::array({step("CodeSign"), step("Notarize"), step("PollUntilDone", "failed", rejected)}));
  EXPECT_EQ(outcome->at("submission_id"), created_submission());
  EXPECT_TRUE(outcome->at("output_path").is_null());
  // The single call is codesign, which ran before the upload.
  EXPECT_EQ(tool_calls().size(), 1U) << "nothing is stapled after a rejection";
}

// A rejection is final: polling stops at once instead of waiting out its hour.
TEST_F(WorkflowSystemTest, RejectedVerdictFailsPollingWithItsText) {
  // The word Rejected ends the polling just as Invalid does, and the message quotes whichever word
  // the service sent.
  status_script({"In Progress", "Rejected"});
  auto outcome = run("quick");
  ASSERT_TRUE(outcome) << outcome.error().message;

  EXPECT_EQ(outcome->at("success"), false);
  EXPECT_EQ(steps_of(*outcome),
            Json::array({step("Notarize"), step("PollUntilDone", "failed",
                                                "Notarization was rejected (Rejected). Check the log for details.")}));
  EXPECT_EQ(outcome->at("submission_id"), created_submission());
}

TEST_F(WorkflowSystemTest, UploadFailureFailsNotarizeButReportsTheCreatedSubmission) {
  // The submission is created before its file is uploaded, so a refused upload leaves an
  // identifier worth reporting. The run must then stop without asking for a status, yet still
  // delete its temporary archive.
  script({{"route", "upload"},
          {"status", 403},
          {"contentType", "application/xml"},
          {"body", "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"}});
  auto outcome = run("quick", "");
  ASSERT_TRUE(outcome) << outcome.error().message;

  EXPECT_EQ(steps_of(*outcome), Json::array({step("Notarize", "failed",
                                                  "S3 upload failed (HTTP 403): <Error><Code>AccessDenied</Code>"
                                                  "<Message>Access Denied</Message></Error>")}));
  EXPECT_EQ(outcome->at("submission_id"), created_submission());
  EXPECT_EQ(status_requests(), 0U);
  EXPECT_TRUE(temporary_archives_removed());
}

TEST_F(WorkflowSystemTest, CleanupFailureAfterASuccessfulUploadFailsNotarize) {
  // The storage holds its answer back after it has received the whole body;
  // meanwhile the temporary archive is replaced by something that cannot be
  // removed.
  script({{"route", "upload"}, {"delayMs", 3000}});
  auto answered = run_in_background("quick");

  bool received = false;
  // Waits in real time, at least 5 s over 500 rounds of 10 ms, until the storage has recorded one
  // upload with a body. The swap below has to happen within the 3 s during which the answer is
  // held back, before the run tries to delete its archive.
  for (int attempt = 0; attempt < 500 && !received; ++attempt) {
    auto uploads = service_->requests("upload");
    received = uploads && uploads->size() == 1 && !(*uploads)[0]["upload"].is_null();
    if (!received) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(received) << "the upload never reached the storage";
  // Also guards the next line: dereferencing a directory iterator is valid only if the directory
  // has an entry.
  ASSERT_FALSE(temporary_archives_removed());
  const auto archive = std::filesystem::directory_iterator(temporary_.path())->path();
  // Moves the real archive away and then creates a directory with a file in it under the old path.
  // Removing that path fails with "Directory not empty", the text the step must carry.
  std::filesystem::rename(archive, work_ / "uploaded.zip");
  write_file(archive / "occupied", "");

  auto outcome = answered.get();
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(steps_of(*outcome),
            Json::array({step("Notarize", "failed", "Failed to remove temporary zip: Directory not empty")}));
  const std::string id = created_submission();
  EXPECT_EQ(outcome->at("submission_id"), id);
  auto stored = service_->submission(id);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE((*stored)["upload"].is_null()) << "the file did reach the storage";
}

// An hour of polling at 15 s is 3600 / 15 = 240 pauses and, with the request sent at once, 241
// requests. The two cases differ only in the last answer: without a verdict the step times out,
// with Accepted it completes, and both take the full 3600000 ms.
TEST_F(WorkflowSystemTest, PollingEndsWithALastRequestAtTheLimit) {
  struct Case {
    const char* name;
    Json script;
    Json poll_step;
  };
  // Requests go out at 0 s, 15 s, ... and the 241st at 3600 s, the limit:
  // its answer is the last word.
  for (const auto& test : std::vector<Case>{
           {"still in progress", repeated("In Progress", 1),
            step("PollUntilDone", "failed", "Polling timed out after 60 minutes")},
           {"accepted at the limit", repeated("In Progress", 240, "Accepted"), step("PollUntilDone")},
       }) {
    SCOPED_TRACE(test.name);
    // Both cases share one fixture. The recorded requests are deleted so that each case counts
    // from zero, while the clock keeps its list of pauses, so the number already there is
    // remembered instead.
    ASSERT_TRUE(service_->control("DELETE", "/requests"));
    const std::size_t earlier_pauses = clock_->pauses().size();
    status_script(test.script);

    auto outcome = run("quick", "");
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(steps_of(*outcome), Json::array({step("Notarize"), test.poll_step}));
    EXPECT_EQ(outcome->at("steps")[1]["duration_ms"], 3'600'000);
    EXPECT_EQ(outcome->at("total_duration_ms"), 3'600'000);
    EXPECT_EQ(status_requests(), 241U);
    auto pauses = clock_->pauses();
    // Leaves only the pauses of this case: after the second run the list holds 480 entries, and
    // the first 240 are dropped. The cast gives the signed type that iterator arithmetic uses.
    pauses.erase(pauses.begin(), pauses.begin() + static_cast<std::ptrdiff_t>(earlier_pauses));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(240, 15s));
  }
}

// A status request that fails for a passing reason is asked again with the
// retry policy's backoff, as `tollimerra wait` does: an hour-long run is not
// lost to one blip.
TEST_F(WorkflowSystemTest, PollingRidesThroughPassingFailuresToTheVerdict) {
  status_script(repeated("In Progress", 1, "Accepted"));
  // The scripted 503 answers two requests before the status script gets its turn, so the run sees
  // 503, 503, In Progress, Accepted: four requests with three pauses between them.
  script({{"route", "getSubmission"}, {"status", 503}, {"contentType", "text/plain"}, {"body", "busy"}, {"times", 2}});
  const std::size_t earlier_pauses = clock_->pauses().size();

  auto outcome = run("quick", "");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(steps_of(*outcome), Json::array({step("Notarize"), step("PollUntilDone")}));
  EXPECT_EQ(status_requests(), 4U) << "two refused, then In Progress and Accepted";
  auto pauses = clock_->pauses();
  pauses.erase(pauses.begin(), pauses.begin() + static_cast<std::ptrdiff_t>(earlier_pauses));
  // Needed before the indexing below. The first two pauses are compared only with 15 s and with
  // each other, so the exact backoff may change; the third shows that the normal pace returns once
  // a status has been read.
  ASSERT_EQ(pauses.size(), 3U);
  EXPECT_LT(pauses[0], 15s) << "a backoff, not the polling pace";
  EXPECT_GT(pauses[1], pauses[0]) << "the backoff grows";
  EXPECT_EQ(pauses[2], 15s);
}

// Both cases end in an error without a report after a single status request. In the first, the key
// becomes unreadable during the pause, so no token exists for a second request; in the second, a
// 403 is taken as final and is not retried as a 503 is.
TEST_F(WorkflowSystemTest, AbortsWhilePollingAnswerOnlyTheirText) {
  struct Case {
    const char* name;
    Json status_failure;
    bool key_unreadable_after_first_pause;
    std::string error;
    std::size_t status_requests;
  };
  for (const auto& test : std::vector<Case>{
           {"no token for the second status request", nullptr, true, "Keyring error: the keyring is locked", 1},
           {"the status request is refused",
            {{"route", "getSubmission"}, {"status", 403}, {"contentType", "text/plain"}, {"body", "not\nallowed"}},
            false,
            "Status check failed (HTTP 403): not allowed",
            1},
       }) {
    SCOPED_TRACE(test.name);
    // Clears the scripts and submissions of the case before, and its registered key with them,
    // which is why the key is registered again. The failure planted in the secret store has to be
    // lifted separately.
    ASSERT_TRUE(service_->reset());
    ASSERT_TRUE(service_->register_key(key_id, issuer_id, private_key_));
    secrets_->clear_failures();
    if (!test.status_failure.is_null()) script(test.status_failure);
    // The failure is planted in the middle of a pause, after the first request went out with its
    // token and before the next token is minted. The flag is captured by value, so the hook does
    // not depend on the loop's variable.
    clock_->on_pause([this, fail = test.key_unreadable_after_first_pause](std::size_t) {
      if (fail)
        secrets_->fail(MemorySecretStore::Operation::Read, std::string("credential-p8:") + key_id,
                       "the keyring is locked");
    });

    auto outcome = run("sign_and_notarize");
    ASSERT_FALSE(outcome) << outcome->dump();
    EXPECT_EQ(outcome.error().kind, FailureKind::CommandFailed);
    // The body "not\nallowed" comes back as "not allowed": the line break must not reach the
    // message.
    EXPECT_EQ(outcome.error().message, test.error);
    EXPECT_EQ(status_requests(), test.status_requests);
  }
}

// Unlike a failed upload or a rejection, a failed CreateZip ends the command with an error, even
// though signing, notarization and stapling are already done.
TEST_F(WorkflowSystemTest, CreateZipFailureAbortsAFullRunThatHadStapled) {
  status_script({"Accepted"});
  // ditto makes the temporary archive for the upload, then fails to make the
  // distribution archive beside the bundle.
  packaging_tools_->install("ditto", [this](const FakeProcessRunner::Call& call) {
    // The archive path is the last argument, and its parent directory tells the two uses apart:
    // temporary_ for the upload, the bundle's directory for distribution.
    const std::filesystem::path archive = call.arguments.back();
    if (archive.parent_path() != temporary_.path()) return exited(1, "", "ditto: Couldn't create archive");
    // Four signature bytes and 18 zero bytes form the 22-byte end record of a zip archive, which
    // alone is a valid empty archive.
    write_file(archive, "PK\x05\x06" + std::string(18, '\0'));
    return exited(0);
  });
  // The registry built with the fixture found no ditto and would go on using the built-in writer,
  // so it is built again now that ditto is installed.
  registry_ = make_registry();

  auto outcome = run("full");
  ASSERT_FALSE(outcome) << outcome->dump();
  EXPECT_EQ(outcome.error().message, "Failed to create zip: ditto: Couldn't create archive");
  // Stops the test before calls[1] is read if a call is missing. The first call is codesign; the
  // second is xcrun with "stapler" and then "staple".
  ASSERT_EQ(tools_->calls.size(), 2U) << "signed and stapled, never verified";
  EXPECT_EQ(tools_->calls[1].arguments[1], "staple");
  EXPECT_FALSE(std::filesystem::exists(work_ / "Build" / "My App-v1.2.3.zip"));
}

// While a run waits between status requests, other commands through the
// same registry keep answering: the wait holds no lock they need.
TEST_F(WorkflowSystemTest, OtherCommandsAnswerWhileARunIsPaused) {
  auto paused = std::make_shared<std::promise<void>>();
  std::future<void> pause_began = paused->get_future();
  std::promise<void> resume;
  std::shared_future<void> resumed = resume.get_future().share();
  // Holds the run inside its first pause until the test lets it go. The promise is set only for
  // the first pause because a second set_value would throw; once resumed is ready, later pauses
  // pass without waiting.
  clock_->on_pause([paused, resumed](std::size_t count) {
    if (count == 1) paused->set_value();
    resumed.wait();
  });
  // Covers an early return from a failed ASSERT, so that the paused run is released then too. On
  // the normal path the value has been set already, so set_value throws here; the exception is
  // caught because one that leaves a destructor would end the program.
  struct ResumeOnExit {
    std::promise<void>& resume;
    ~ResumeOnExit() {
      try {
        resume.set_value();
      } catch (const std::future_error&) {
      }
    }
  } resume_on_exit{resume};

  auto answered = run_in_background("quick");
  ASSERT_EQ(pause_began.wait_for(30s), std::future_status::ready);

  auto credentials = registry_->invoke_and_wait("list_credentials", Json::object());
  ASSERT_TRUE(credentials) << credentials.error().message;
  EXPECT_EQ(credentials->at(0)["key_id"], key_id);
  auto history = registry_->invoke_and_wait("get_history", Json::object());
  ASSERT_TRUE(history) << history.error().message;
  // The one entry is the submission of the run that is still waiting.
  EXPECT_EQ(history->size(), 1U);

  // Has to come before get(), which would otherwise wait for a run that cannot go on.
  resume.set_value();
  auto outcome = answered.get();
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->at("success"), true);
}

}  // namespace
}  // namespace tollimerra
