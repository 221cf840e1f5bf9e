#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/progress.hpp"

namespace tollimerra {

// Where the renderer writes and how: a terminal gets one line drawn again
// in place; anything else (a CI log, a file) a line at each tenth of the way.
enum class ProgressDisplay { Terminal, Lines };

// Shows progress events on standard error for the command-line verbs:
//   Archiving...
//   Hashing  40%  400.0 MiB of 1.0 GiB
//   Uploading  42%  430.1 MiB of 1.0 GiB  25.3 MiB/s  24s left
//   Notarize: started / Notarize: completed in 12.3s / Notarize: failed: TEXT
// No colour codes; on a terminal only the carriage return and the erase-to-
// end-of-line sequence, and the line drawn again at most ten times a second
// (the last state of each phase always). Safe to use from several threads.
class StderrProgressRenderer final : public ProgressSink {
 public:
  using Write = std::function<void(std::string_view text)>;
  using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

  // The shortest time between two drawings of the line on a terminal: more
  // often only makes the terminal (and a remote session) busy.
  static constexpr std::chrono::milliseconds redraw_interval{100};

  // `now` is also the clock the redrawing is paced on.
  StderrProgressRenderer(ProgressDisplay display, Write write, MonotonicNow now);

  void publish(const ProgressEvent& event) override;
  // Ends a line still being drawn in place, before other output follows.
  void finish() override;

 private:
  void show_submission(const SubmissionProgress& progress);
  void show_step(const WorkflowStepProgress& progress);
  void end_open_line();

  ProgressDisplay display_;
  Write write_;
  MonotonicNow now_;
  std::mutex mutex_;
  bool line_open_ = false;
  std::optional<SubmissionPhase> phase_;
  std::chrono::steady_clock::time_point phase_start_{};
  int last_tenth_ = -1;
  std::optional<std::chrono::steady_clock::time_point> last_drawn_;
};

// A renderer on this process's standard error, drawing in place when it is
// a terminal; `now` is the program's monotonic clock, which rates and times
// left are measured on.
[[nodiscard]] std::shared_ptr<StderrProgressRenderer> stderr_progress_renderer(
    StderrProgressRenderer::MonotonicNow now);

// "1.0 GiB", "430.1 MiB", "12.0 KiB", "512 B".
[[nodiscard]] std::string byte_size_text(std::uint64_t bytes);
// "24s", "3m 05s", "1h 02m".
[[nodiscard]] std::string time_left_text(std::chrono::seconds left);

}  // namespace tollimerra
