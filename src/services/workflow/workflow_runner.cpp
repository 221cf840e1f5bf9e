#include "services/workflow/workflow_runner.hpp"

#include <algorithm>
#include <optional>

#include "services/credentials/active_key_id.hpp"
#include "services/credentials/auth.hpp"
#include "services/notary/notarization.hpp"
#include "services/retry/retry_policy.hpp"
#include "services/retry/verdict_wait.hpp"

namespace tollimerra {
namespace {

using namespace std::chrono_literals;

// The Poll step asks at a steady pace, within the wait limit of the
// command line.
constexpr std::chrono::milliseconds workflow_poll_interval = 15s;

// A step either aborts the run (the outer error) or ends in success or a
// recorded failure (the inner status).
using StepOutcome = Result<Status>;

StepOutcome step_failure(std::string text) { return Status(failure(std::move(text))); }
StepOutcome step_success() { return Status(); }

// A tool's run in the steps' words: failing to start it aborts with
// `not_started` and the system's reason; a refusal is a step failure with
// `refused` and the tool's standard error only (or the built-in stapler's
// reason).
StepOutcome tool_step(const ToolRun& run, std::string_view not_started, std::string_view refused) {
  if (!run) return failure(std::string(not_started), run.error());
  if (!run->succeeded) return Status(failure(run->kind, std::string(refused) + run->errors));
  return step_success();
}

// A submission's status with a token of its own for every request: polling
// can outlive a token's twenty minutes.
class FreshTokenStatus final : public retry::StatusSource {
 public:
  FreshTokenStatus(CredentialStore& credentials, NotaryClient& notary) : credentials_(credentials), notary_(notary) {}

  Result<SubmissionStatus> status(const std::string& submission_id) override {
    return notary_.get_status(TRY(get_active_token(credentials_)), submission_id);
  }

 private:
  CredentialStore& credentials_;
  NotaryClient& notary_;
};

class Run {
 public:
  Run(const WorkflowServices& services, std::string file_path, std::optional<std::string> identity)
      : services_(services),
        notary_(services.notary.client()),
        file_path_(std::move(file_path)),
        identity_(std::move(identity)) {}

  StepOutcome execute(WorkflowStep step) {
    switch (step) {
      case WorkflowStep::CodeSign:
        return tool_step(services_.tools.codesign(identity_.value_or(""), file_path_),
                         "Failed to run codesign: ", "Code signing failed: ");
      case WorkflowStep::Notarize:
        return notarize();
      case WorkflowStep::PollUntilDone:
        return poll_until_done();
      case WorkflowStep::Staple:
        return tool_step(services_.tools.staple(file_path_), "Failed to run xcrun stapler: ", "Stapling failed: ");
      case WorkflowStep::CreateZip:
        return create_zip();
      case WorkflowStep::Verify:
        return tool_step(services_.tools.validate_staple(file_path_),
                         "Failed to run xcrun stapler validate: ", "Staple validation failed: ");
    }
    return failure("Unknown workflow step");
  }

  std::optional<std::string> submission_id;
  std::optional<std::string> output_path;

 private:
  StepOutcome notarize() {
    auto token = get_active_token(*services_.credentials);
    if (!token) return failure(token.error());
    auto attempt =
        submit_file(services_.packager, notary_, services_.notary.uploader(), *token, file_path_, services_.progress,
                    JournalLink{.journal = services_.notary.journal, .key_id = active_key_id(*services_.credentials)});
    if (!attempt) return failure(attempt.error());
    submission_id = attempt->submission_id;
    return attempt->outcome;
  }

  StepOutcome poll_until_done() {
    if (!submission_id) return failure("No submission ID \u2014 run Notarize step first");
    FreshTokenStatus source(*services_.credentials, notary_);
    // Passing failures are retried within the limit, as `tollimerra wait`
    // does; the step's lines are its result, not a log.
    const retry::WaitOutcome waited = retry::wait_for_verdict(
        source, *submission_id, retry::default_wait_limit, services_.clock, [](const std::string&) {},
        [](int, double) { return workflow_poll_interval; });
    switch (waited.end) {
      case retry::WaitEnd::Accepted:
        return step_success();
      case retry::WaitEnd::Invalid:
        if (waited.verdict == SubmissionStatus::Rejected) {
          return step_failure("Notarization was rejected (Rejected). Check the log for details.");
        }
        return step_failure("Notarization was rejected (Invalid). Check the log for details.");
      case retry::WaitEnd::TimeLimit:
        return step_failure("Polling timed out after 60 minutes");
      case retry::WaitEnd::Failed:
        break;
    }
    return failure(waited.failure_text);
  }

  StepOutcome create_zip() {
    auto archive = services_.packager.create_distribution_zip(file_path_);
    if (!archive) return failure(archive.error());
    output_path = *archive;
    return step_success();
  }

  const WorkflowServices& services_;
  // One client for the run: the submission and every poll share its connection.
  NotaryClient notary_;
  std::string file_path_;
  std::optional<std::string> identity_;
};

// Tells a progress sink when each step of one run starts and ends.
class StepReporter {
 public:
  StepReporter(std::shared_ptr<ProgressSink> sink, std::string file_path, std::string preset)
      : sink_(std::move(sink)), file_path_(std::move(file_path)), preset_(std::move(preset)) {}

  void started(WorkflowStep step) const {
    if (!sink_) return;
    sink_->publish(WorkflowStepProgress{.file_path = file_path_,
                                        .preset = preset_,
                                        .step = std::string(to_text(step)),
                                        .state = StepState::Started,
                                        .status = "running",
                                        .duration_ms = 0,
                                        .error = std::nullopt});
  }

  void finished(const StepResult& result) const {
    if (!sink_) return;
    sink_->publish(WorkflowStepProgress{.file_path = file_path_,
                                        .preset = preset_,
                                        .step = std::string(to_text(result.step)),
                                        .state = StepState::Finished,
                                        .status = result.status == StepStatus::Completed ? "completed" : "failed",
                                        .duration_ms = result.duration_ms,
                                        .error = result.error});
  }

 private:
  std::shared_ptr<ProgressSink> sink_;
  std::string file_path_;
  std::string preset_;
};

}  // namespace

Result<WorkflowResult> run_workflow(const WorkflowServices& services, const std::string& file_path,
                                    const std::string& preset, const std::string& signing_identity) {
  std::optional<std::string> identity;
  if (!signing_identity.empty()) identity = signing_identity;
  auto steps = steps_for_preset(preset);
  if (!steps) return failure(steps.error());
  if (std::ranges::find(*steps, WorkflowStep::CodeSign) != steps->end() && !identity) {
    return failure("Signing identity is required for workflows that include code signing");
  }

  WorkflowResult result{.success = true, .preset = preset};
  Run run(services, file_path, identity);
  const StepReporter reporter(services.progress, file_path, preset);
  const auto run_start = services.clock.now();
  for (WorkflowStep step : *steps) {
    reporter.started(step);
    const auto step_start = services.clock.now();
    StepOutcome outcome = run.execute(step);
    const std::uint64_t duration = whole_milliseconds(services.clock.now() - step_start);
    if (!outcome) {
      // The command fails with this text; a listener still sees the step end.
      reporter.finished(StepResult{step, StepStatus::Failed, duration, outcome.error().text});
      return failure(outcome.error());
    }
    if (*outcome) {
      result.steps.push_back(StepResult{step, StepStatus::Completed, duration, std::nullopt});
      reporter.finished(result.steps.back());
      continue;
    }
    result.steps.push_back(StepResult{step, StepStatus::Failed, duration, outcome->error().text});
    reporter.finished(result.steps.back());
    result.success = false;
    break;
  }
  result.submission_id = run.submission_id;
  result.output_path = run.output_path;
  result.total_duration_ms = whole_milliseconds(services.clock.now() - run_start);
  return result;
}

}  // namespace tollimerra
