#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"

namespace tollimerra {

// Feedback during long work, sent beside a command's answer: a command
// answers exactly as it would without it, and a listener that ignores the
// events misses nothing else.

enum class SubmissionPhase { Archiving, Hashing, Uploading };

// Where a submission of `file_path` stands. Archiving has no byte counts
// (both zero); hashing and uploading count the bytes of the file sent.
struct SubmissionProgress {
  std::string file_path;
  SubmissionPhase phase = SubmissionPhase::Archiving;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
};

enum class StepState { Started, Finished };

// A workflow step of the run of `preset` on `file_path` began or ended. A
// finished step carries the status ("completed" or "failed"), duration and
// error its result will show.
struct WorkflowStepProgress {
  std::string file_path;
  std::string preset;
  std::string step;
  StepState state = StepState::Started;
  std::string status;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> error;
};

using ProgressEvent = std::variant<SubmissionProgress, WorkflowStepProgress>;

[[nodiscard]] std::string_view to_text(SubmissionPhase phase);

// The form listeners receive:
//   {"kind":"submission","file_path","phase","bytes_done","bytes_total"}
//   {"kind":"workflow","file_path","preset","step","state":"started"}
//   {"kind":"workflow",…,"state":"finished","result":{"step","status","duration_ms","error"}}
[[nodiscard]] Json to_json(const ProgressEvent& event);

// Receives the events of one or more commands. Commands may publish from
// several threads at once; an implementation serialises what it needs to.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void publish(const ProgressEvent& event) = 0;
  // The submission reported so far has ended, finished or not: a display
  // that draws a line in place ends it here, before other output follows.
  virtual void finish() {}
};

// Reports one submission's phases to a sink (or to nobody): every phase
// change, and byte counts no more often than each thousandth of the total,
// never going backwards, always with the last count of a phase. Safe to call
// from several threads.
class SubmissionReporter {
 public:
  SubmissionReporter(std::shared_ptr<ProgressSink> sink, std::string file_path);

  void phase(SubmissionPhase phase, std::uint64_t bytes_total = 0);
  void bytes(std::uint64_t bytes_done);

 private:
  void publish_locked();

  std::shared_ptr<ProgressSink> sink_;
  std::mutex mutex_;
  SubmissionProgress current_;
  std::uint64_t last_published_ = 0;
};

}  // namespace tollimerra
