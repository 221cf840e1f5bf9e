/*
 * Maps preset names to ordered step lists and turns the results of a run into JSON.
 */
#include "services/workflow/workflow_records.hpp"

#include <algorithm>

namespace tollimerra {

std::string_view to_text(WorkflowStep step) {
  switch (step) {
    case WorkflowStep::CodeSign:
      return "CodeSign";
    case WorkflowStep::Notarize:
      return "Notarize";
    case WorkflowStep::PollUntilDone:
      return "PollUntilDone";
    case WorkflowStep::Staple:
      return "Staple";
    case WorkflowStep::CreateZip:
      return "CreateZip";
    case WorkflowStep::Verify:
      return "Verify";
  }
  // Reached by a value that no case names. Without a default label, compilers can warn about an
  // enumerator the switch lacks.
  return "Unknown";
}

// Names must match exactly, including case. The order matters: a ticket can be stapled only once
// notarization has finished, so PollUntilDone comes before Staple. The quick and restaple presets
// do not sign, so they need a file signed beforehand.
Result<std::vector<WorkflowStep>> steps_for_preset(std::string_view preset) {
  using enum WorkflowStep;
  if (preset == "full") return std::vector{CodeSign, Notarize, PollUntilDone, Staple, CreateZip, Verify};
  if (preset == "sign_and_notarize") return std::vector{CodeSign, Notarize, PollUntilDone};
  if (preset == "quick") return std::vector{Notarize, PollUntilDone};
  if (preset == "restaple") return std::vector{Staple, Verify};
  return failure("Unknown workflow preset: " + std::string(preset));
}

Json to_json(const StepResult& result) {
  Json object = Json::object();
  object["step"] = std::string(to_text(result.step));
  // A status other than Completed is written as "failed".
  object["status"] = result.status == StepStatus::Completed ? "completed" : "failed";
  object["duration_ms"] = result.duration_ms;
  object["error"] = text_or_null(result.error);
  return object;
}

Json to_json(const WorkflowResult& result) {
  // Starting from an array makes a run without steps give [] and not null.
  Json steps = Json::array();
  for (const auto& step : result.steps) steps.push_back(to_json(step));
  Json object = Json::object();
  object["success"] = result.success;
  object["preset"] = result.preset;
  object["steps"] = std::move(steps);
  object["submission_id"] = text_or_null(result.submission_id);
  object["output_path"] = text_or_null(result.output_path);
  object["total_duration_ms"] = result.total_duration_ms;
  return object;
}

std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // The cast above cuts fractions, so 1,999 microseconds give 1. A negative count is raised to 0
  // first, as the unsigned conversion would make it huge.
  return static_cast<std::uint64_t>(std::max<decltype(milliseconds)>(milliseconds, 0));
}

}  // namespace tollimerra
