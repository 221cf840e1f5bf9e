/*
 * Turns progress events into text passed to a write callback. publish() takes the mutex and hands
 * the event to the submission or the step display; both share the open-line flag and the current
 * phase, so a step's text does not land on a line still being redrawn. A submission event is first
 * checked against the previous drawing and may be dropped, then rendered with percentage, sizes
 * and, for uploads, an average rate and the time left.
 */
#include "cli/progress_renderer.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>

namespace tollimerra {
namespace {

std::string fixed_one(double value) {
  std::array<char, 32> text{};
  const int length = std::snprintf(text.data(), text.size(), "%.1f", value);
  return {text.data(), static_cast<std::size_t>(length)};
}

std::string two_digits(long long value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::string phase_label(SubmissionPhase phase) {
  switch (phase) {
    case SubmissionPhase::Archiving:
      return "Archiving";
    case SubmissionPhase::Hashing:
      return "Hashing";
    case SubmissionPhase::Uploading:
      return "Uploading";
  }
  return "Working";
}

std::string duration_text(std::uint64_t milliseconds) {
  if (milliseconds < 1000) return std::to_string(milliseconds) + "ms";
  return fixed_one(static_cast<double>(milliseconds) / 1000.0) + "s";
}

}  // namespace

// Divides by 1024 until the value is below 1024 or the units run out: 1572864 bytes become 1536.0,
// then 1.5, giving "1.5 MiB". Sizes past the last unit stay in TiB.
std::string byte_size_text(std::uint64_t bytes) {
  static constexpr std::array<const char*, 4> units = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < units.size()) {
    value /= 1024.0;
    ++unit;
  }
  return fixed_one(value) + " " + units[unit];
}

// The largest two units are kept and the rest is cut off: 3725 s is 3725 / 3600 = 1 hour and 62 %
// 60 = 2 minutes, so "1h 02m".
std::string time_left_text(std::chrono::seconds left) {
  const long long seconds = left.count();
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m " + two_digits(seconds % 60) + "s";
  return std::to_string(seconds / 3600) + "h " + two_digits(seconds / 60 % 60) + "m";
}

StderrProgressRenderer::StderrProgressRenderer(ProgressDisplay display, Write write, MonotonicNow now)
    : display_(display), write_(std::move(write)), now_(std::move(now)) {}

void StderrProgressRenderer::publish(const ProgressEvent& event) {
  const std::scoped_lock lock(mutex_);
  if (const auto* submission = std::get_if<SubmissionProgress>(&event)) {
    show_submission(*submission);
  } else {
    show_step(std::get<WorkflowStepProgress>(event));
  }
}

void StderrProgressRenderer::finish() {
  const std::scoped_lock lock(mutex_);
  end_open_line();
}

// The callers hold the mutex, which is not recursive, so this must not lock it again.
void StderrProgressRenderer::end_open_line() {
  if (!line_open_) return;
  write_("\n");
  line_open_ = false;
}

void StderrProgressRenderer::show_submission(const SubmissionProgress& progress) {
  const auto now = now_();
  // A new phase starts its own clock for the rate, and -1 is a tenth that cannot occur, so its
  // first event is shown even at 0%.
  if (phase_ != progress.phase) {
    end_open_line();
    phase_ = progress.phase;
    phase_start_ = now;
    last_tenth_ = -1;
    last_drawn_.reset();
  }
  const std::string label = phase_label(progress.phase);
  // A total of zero would be divided by below. Here last_tenth_ only marks that the label was
  // written, so it appears once per phase.
  if (progress.phase == SubmissionPhase::Archiving || progress.bytes_total == 0) {
    if (last_tenth_ < 0) write_(label + "...\n");
    last_tenth_ = 0;
    return;
  }
  const double fraction = static_cast<double>(progress.bytes_done) / static_cast<double>(progress.bytes_total);
  const int tenth = static_cast<int>(fraction * 10.0);
  const bool complete = progress.bytes_done >= progress.bytes_total;
  // Off a terminal a line only when another tenth of the way is reached;
  // on one, the line at most every redraw interval, and always its end.
  if (display_ == ProgressDisplay::Lines && tenth == last_tenth_) return;
  // The finished state skips the pacing, or a last event 40 ms after a drawing would leave the
  // line short of 100%.
  if (display_ == ProgressDisplay::Terminal && !complete && last_drawn_ && now - *last_drawn_ < redraw_interval) return;
  last_tenth_ = tenth;
  last_drawn_ = now;

  std::string line = label + "  " + std::to_string(static_cast<int>(fraction * 100.0)) + "%  " +
                     byte_size_text(progress.bytes_done) + " of " + byte_size_text(progress.bytes_total);
  const double seconds = std::chrono::duration<double>(now - phase_start_).count();
  if (progress.phase == SubmissionPhase::Uploading && seconds > 0.0 && progress.bytes_done > 0) {
    // The average since the phase began, not the current speed; bytes_done above zero keeps it
    // positive for the division below. With 100 of 300 MiB sent in 4 s it is 25 MiB/s, and 8 s are
    // left.
    const double rate = static_cast<double>(progress.bytes_done) / seconds;
    line += "  " + byte_size_text(static_cast<std::uint64_t>(rate)) + "/s";
    if (progress.bytes_done < progress.bytes_total) {
      const auto left = static_cast<long long>(static_cast<double>(progress.bytes_total - progress.bytes_done) / rate);
      line += "  " + time_left_text(std::chrono::seconds(left)) + " left";
    }
  }
  if (display_ == ProgressDisplay::Terminal) {
    write_("\r" + line + "\x1b[K");
    line_open_ = true;
    if (complete) end_open_line();
  } else {
    write_(line + "\n");
  }
}

void StderrProgressRenderer::show_step(const WorkflowStepProgress& progress) {
  end_open_line();
  // Forgetting the phase makes the next submission event start afresh, even if it is in the same
  // phase as before.
  phase_.reset();
  if (progress.state == StepState::Started) {
    write_(progress.step + ": started\n");
  } else if (progress.error) {
    write_(progress.step + ": " + progress.status + " after " + duration_text(progress.duration_ms) + ": " +
           *progress.error + "\n");
  } else {
    write_(progress.step + ": " + progress.status + " in " + duration_text(progress.duration_ms) + "\n");
  }
}

std::shared_ptr<StderrProgressRenderer> stderr_progress_renderer(StderrProgressRenderer::MonotonicNow now) {
  const ProgressDisplay display = ::isatty(STDERR_FILENO) != 0 ? ProgressDisplay::Terminal : ProgressDisplay::Lines;
  return std::make_shared<StderrProgressRenderer>(
      display,
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      },
      std::move(now));
}

}  // namespace tollimerra
