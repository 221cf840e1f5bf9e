#include "commands/workflow.hpp"

#include <optional>

#include "commands/stapler.hpp"
#include "services/auth.hpp"
#include "services/notarization.hpp"
#include "services/zip.hpp"

namespace tollimerra {
namespace {

using namespace std::chrono_literals;

constexpr auto poll_limit = 3600s;
constexpr auto poll_interval = 15s;

// A step either aborts the run (the outer error) or ends in success or a
// recorded failure (the inner status).
using StepOutcome = Result<Status>;

StepOutcome step_failure(std::string text) { return Status(failure(std::move(text))); }
StepOutcome step_success() { return Status(); }

class Run {
 public:
  Run(const CommandServices& services, const zip::Packager& packager, std::string file_path,
      std::optional<std::string> identity)
      : services_(services),
        packager_(packager),
        notary_(services.notary.client()),
        file_path_(std::move(file_path)),
        identity_(std::move(identity)) {}

  StepOutcome execute(WorkflowStep step) {
    switch (step) {
      case WorkflowStep::CodeSign:
        return code_sign();
      case WorkflowStep::Notarize:
        return notarize();
      case WorkflowStep::PollUntilDone:
        return poll_until_done();
      case WorkflowStep::Staple:
        if (services_.built_in_stapler) {
          return built_in_step(services_.built_in_stapler->staple(file_path_), "Stapling failed: ");
        }
        return run_tool("xcrun", stapler_arguments("staple", file_path_),
                        "Failed to run xcrun stapler: ", "Stapling failed: ");
      case WorkflowStep::CreateZip:
        return create_zip();
      case WorkflowStep::Verify:
        if (services_.built_in_stapler) {
          return built_in_step(services_.built_in_stapler->validate(file_path_), "Staple validation failed: ");
        }
        return run_tool("xcrun", stapler_arguments("validate", file_path_),
                        "Failed to run xcrun stapler validate: ", "Staple validation failed: ");
    }
    return failure("Unknown workflow step");
  }

  std::optional<std::string> submission_id;
  std::optional<std::string> output_path;

 private:
  // Runs a tool: failing to start it aborts, a non-zero exit is a step
  // failure with its standard error only.
  StepOutcome run_tool(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& start_failure, const std::string& exit_failure) {
    auto output = services_.processes->run(program, arguments);
    if (!output) return failure(start_failure + output.error());
    if (!output->succeeded()) return step_failure(exit_failure + output->standard_error_text());
    return step_success();
  }

  // The built-in stapler never aborts a run: its reason is the step's failure.
  static StepOutcome built_in_step(const Status& outcome, const std::string& exit_failure) {
    if (!outcome) return step_failure(exit_failure + outcome.error());
    return step_success();
  }

  StepOutcome code_sign() {
    return run_tool("codesign", codesign_arguments(identity_.value_or(""), file_path_),
                    "Failed to run codesign: ", "Code signing failed: ");
  }

  StepOutcome notarize() {
    auto token = get_active_token(*services_.credentials);
    if (!token) return failure(token.error());
    auto attempt = submit_file(packager_, notary_, services_.notary.uploader(), *token, file_path_, services_.progress);
    if (!attempt) return failure(attempt.error());
    submission_id = attempt->submission_id;
    return attempt->outcome;
  }

  StepOutcome poll_until_done() {
    if (!submission_id) return failure("No submission ID \u2014 run Notarize step first");
    const auto poll_start = services_.clock.now();
    while (true) {
      // Polling can outlive a token's twenty minutes, so every request gets a fresh one.
      auto token = get_active_token(*services_.credentials);
      if (!token) return failure(token.error());
      auto status = notary_.get_status(*token, *submission_id);
      if (!status) return failure(status.error());
      if (*status == SubmissionStatus::Accepted) return step_success();
      if (*status == SubmissionStatus::Invalid) {
        return step_failure("Notarization was rejected (Invalid). Check the log for details.");
      }
      if (*status == SubmissionStatus::Rejected) {
        return step_failure("Notarization was rejected (Rejected). Check the log for details.");
      }
      if (services_.clock.now() - poll_start > poll_limit) {
        return step_failure("Polling timed out after 60 minutes");
      }
      services_.clock.pause(poll_interval);
    }
  }

  StepOutcome create_zip() {
    auto archive = packager_.create_distribution_zip(file_path_);
    if (!archive) return failure(archive.error());
    output_path = *archive;
    return step_success();
  }

  const CommandServices& services_;
  const zip::Packager& packager_;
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

Result<WorkflowResult> run_workflow(const CommandServices& services, const zip::Packager& packager,
                                    const std::string& file_path, const std::string& preset,
                                    const std::string& signing_identity) {
  std::optional<std::string> identity;
  if (!signing_identity.empty()) identity = signing_identity;
  auto steps = steps_for_preset(preset);
  if (!steps) return failure(steps.error());
  if (std::ranges::find(*steps, WorkflowStep::CodeSign) != steps->end() && !identity) {
    return failure("Signing identity is required for workflows that include code signing");
  }

  WorkflowResult result{.success = true, .preset = preset};
  Run run(services, packager, file_path, identity);
  const StepReporter reporter(services.progress, file_path, preset);
  const auto run_start = services.clock.now();
  for (WorkflowStep step : *steps) {
    reporter.started(step);
    const auto step_start = services.clock.now();
    StepOutcome outcome = run.execute(step);
    const std::uint64_t duration = whole_milliseconds(services.clock.now() - step_start);
    if (!outcome) {
      // The command fails with this text; a listener still sees the step end.
      reporter.finished(StepResult{step, StepStatus::Failed, duration, outcome.error()});
      return failure(outcome.error());
    }
    if (*outcome) {
      result.steps.push_back(StepResult{step, StepStatus::Completed, duration, std::nullopt});
      reporter.finished(result.steps.back());
      continue;
    }
    result.steps.push_back(StepResult{step, StepStatus::Failed, duration, outcome->error()});
    reporter.finished(result.steps.back());
    result.success = false;
    break;
  }
  result.submission_id = run.submission_id;
  result.output_path = run.output_path;
  result.total_duration_ms = whole_milliseconds(services.clock.now() - run_start);
  return result;
}

NamedBodies workflow_commands(const CommandServices& services, const std::shared_ptr<const zip::Packager>& packager) {
  return {
      {"run_workflow",
       [services, packager](const Arguments& arguments) -> Result<Json> {
         auto result = run_workflow(services, *packager, arguments.string("filePath"), arguments.string("preset"),
                                    arguments.string("signingIdentity"));
         if (!result) return failure(result.error());
         return to_json(*result);
       }},
  };
}

}  // namespace tollimerra
