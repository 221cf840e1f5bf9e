#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tollimerra {

enum class WorkflowStep { CodeSign, Notarize, PollUntilDone, Staple, CreateZip, Verify };

[[nodiscard]] std::string_view to_text(WorkflowStep step);

// The steps of a preset, matched exactly; otherwise
// "Unknown workflow preset: " and the identifier as sent.
[[nodiscard]] Result<std::vector<WorkflowStep>> steps_for_preset(std::string_view preset);

enum class StepStatus { Completed, Failed };

struct StepResult {
  WorkflowStep step;
  StepStatus status;
  std::uint64_t duration_ms;
  std::optional<std::string> error;
};

struct WorkflowResult {
  bool success = false;
  std::string preset;
  std::vector<StepResult> steps;
  std::optional<std::string> submission_id;
  std::optional<std::string> output_path;
  std::uint64_t total_duration_ms = 0;
};

// Absent values are written as null, never left out.
[[nodiscard]] Json to_json(const StepResult& result);
[[nodiscard]] Json to_json(const WorkflowResult& result);

// Whole milliseconds of a monotonic duration, rounded down.
[[nodiscard]] std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed);

}  // namespace tollimerra
