/*
 * Turns progress events into the JSON that listeners receive and thins out the byte counts of one
 * submission before they reach its sink. A reporter keeps the latest state of its submission: a
 * new phase resets the counts and is published at once, while a byte count is stored and published
 * only once it has moved far enough.
 */
#include "core/progress.hpp"

#include <algorithm>

namespace tollimerra {

std::string_view to_text(SubmissionPhase phase) {
  switch (phase) {
    case SubmissionPhase::Archiving:
      return "archiving";
    case SubmissionPhase::Hashing:
      return "hashing";
    case SubmissionPhase::Uploading:
      return "uploading";
  }
  return "archiving";
}

namespace {

Json submission_json(const SubmissionProgress& progress) {
  return {{"kind", "submission"},
          {"file_path", progress.file_path},
          {"phase", to_text(progress.phase)},
          {"bytes_done", progress.bytes_done},
          {"bytes_total", progress.bytes_total}};
}

Json workflow_json(const WorkflowStepProgress& progress) {
  Json event = {{"kind", "workflow"},
                {"file_path", progress.file_path},
                {"preset", progress.preset},
                {"step", progress.step},
                {"state", progress.state == StepState::Started ? "started" : "finished"}};
  if (progress.state == StepState::Finished) {
    event["result"] = {{"step", progress.step},
                       {"status", progress.status},
                       {"duration_ms", progress.duration_ms},
                       {"error", text_or_null(progress.error)}};
  }
  return event;
}

}  // namespace

Json to_json(const ProgressEvent& event) {
  // A third alternative added to the variant would compile here but throw std::bad_variant_access
  // on the next line.
  if (const auto* submission = std::get_if<SubmissionProgress>(&event)) return submission_json(*submission);
  return workflow_json(std::get<WorkflowStepProgress>(event));
}

SubmissionReporter::SubmissionReporter(std::shared_ptr<ProgressSink> sink, std::string file_path)
    : sink_(std::move(sink)) {
  current_.file_path = std::move(file_path);
}

void SubmissionReporter::phase(SubmissionPhase phase, std::uint64_t bytes_total) {
  if (!sink_) return;
  const std::scoped_lock lock(mutex_);
  current_.phase = phase;
  current_.bytes_done = 0;
  current_.bytes_total = bytes_total;
  publish_locked();
}

// Counts that arrive late or twice are dropped, and a count above the total is cut to it. With a
// total of 50,000 the step is 50: after publishing 100, a count of 149 is only stored and 150 goes
// out. Totals under 1,000 give a step of 1.
void SubmissionReporter::bytes(std::uint64_t bytes_done) {
  if (!sink_) return;
  const std::scoped_lock lock(mutex_);
  if (bytes_done <= current_.bytes_done) return;
  current_.bytes_done = std::min(bytes_done, current_.bytes_total);
  const std::uint64_t step = std::max<std::uint64_t>(current_.bytes_total / 1000, 1);
  if (current_.bytes_done == current_.bytes_total || current_.bytes_done - last_published_ >= step) publish_locked();
}

// The caller holds mutex_, which keeps events in order; a sink must therefore not call back into
// the same reporter.
void SubmissionReporter::publish_locked() {
  last_published_ = current_.bytes_done;
  sink_->publish(current_);
}

}  // namespace tollimerra
