#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "models/submission.hpp"

namespace tollimerra::retry {

// Where a wait reads a submission's status from: one request per call, with
// a token of its own; the error's kind tells a passing failure from a
// refusal.
class StatusSource {
 public:
  virtual ~StatusSource() = default;
  [[nodiscard]] virtual Result<SubmissionStatus> status(const std::string& submission_id) = 0;
};

enum class WaitEnd { Accepted, Invalid, TimeLimit, Failed };

struct WaitOutcome {
  WaitEnd end = WaitEnd::Failed;
  // The final status with Accepted and Invalid (a rejection is Invalid's end
  // with SubmissionStatus::Rejected).
  SubmissionStatus verdict = SubmissionStatus::InProgress;
  // Why the wait failed, or what last kept it from an answer at the limit.
  std::string failure_text;
  // The kind of the failure that ended the wait, with WaitEnd::Failed.
  ErrorKind failure_kind = ErrorKind::Failed;
};

// The pause before the n-th status request after the first (n from 1).
using PollSchedule = std::function<std::chrono::milliseconds(int poll_number, double random_unit)>;

// The command line's schedule: 5 s growing by half each time up to 30 s,
// each drawn between 80 % and 120 % of that.
[[nodiscard]] std::chrono::milliseconds poll_interval(int poll_number, double random_unit);

// The longest stretch without a line while nothing changes.
inline constexpr std::chrono::seconds heartbeat_period{60};

// Follows a submission until its verdict or `limit`: the first request at
// once, then at `schedule`, with one last request at the limit. Passing
// failures are retried within the limit (with_retries); any other ends the
// wait. Every change of state, every retry and, when nothing changes, a
// heartbeat at most once a minute is one line through `report`.
[[nodiscard]] WaitOutcome wait_for_verdict(StatusSource& source, const std::string& submission_id,
                                           std::chrono::seconds limit, const Clock& clock,
                                           const std::function<void(const std::string&)>& report,
                                           const PollSchedule& schedule = poll_interval);

// A status as people read it: "Accepted", "Invalid", "In Progress".
[[nodiscard]] std::string status_words(SubmissionStatus status);

}  // namespace tollimerra::retry
