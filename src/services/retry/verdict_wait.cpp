/*
 * Polls a submission's status until it is final, a lasting failure occurs or the time limit comes.
 * Each round pauses, asks through with_retries under the same deadline, reports what changed, and
 * then tests for an end. Progress lines, including those for retries, go through one function that
 * also restarts the heartbeat's clock.
 */
#include "services/retry/verdict_wait.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/duration.hpp"
#include "services/retry/retry_policy.hpp"

namespace tollimerra::retry {
namespace {

constexpr double first_interval_seconds = 5.0;
constexpr double longest_interval_seconds = 30.0;
constexpr double interval_growth = 1.5;

}  // namespace

std::string status_words(SubmissionStatus status) {
  // The record's word is "InProgress"; people read it with its space.
  return status == SubmissionStatus::InProgress ? "In Progress" : std::string(to_text(status));
}

std::chrono::milliseconds poll_interval(int poll_number, double random_unit) {
  // Bases run 5, 7.5, 11.25, 16.875 and 25.3125 s, then stay at 30 s. Jitter is applied after that
  // cap, so a pause can reach 36 s.
  const int growths = std::clamp(poll_number - 1, 0, 16);
  const double base = std::min(first_interval_seconds * std::pow(interval_growth, growths), longest_interval_seconds);
  const double jitter = 0.8 + 0.4 * std::clamp(random_unit, 0.0, 1.0);
  return std::chrono::milliseconds(std::llround(base * jitter * 1000.0));
}

WaitOutcome wait_for_verdict(StatusSource& source, const std::string& submission_id, std::chrono::seconds limit,
                             const Clock& clock, const std::function<void(const std::string&)>& report,
                             const PollSchedule& schedule) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point start = clock.now();
  const Steady::time_point deadline = start + limit;
  std::optional<SubmissionStatus> last_status;
  Steady::time_point last_line = start;
  const auto say = [&](const std::string& line) {
    report(line);
    last_line = clock.now();
  };
  const std::function<Result<SubmissionStatus>()> ask = [&] { return source.status(submission_id); };
  const std::function<void(const std::string&)> retrying = say;

  for (int poll = 0;; ++poll) {
    if (poll > 0) {
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
      // Cutting the pause to the time left places the last request at the deadline instead of
      // beyond it.
      clock.pause(std::min(schedule(poll, clock.random_unit()), remaining));
    }
    Result<SubmissionStatus> status = with_retries(clock, deadline, ask, retrying);
    if (!status) {
      // with_retries hands back a passing failure only when the deadline stopped it, so that case
      // is a time limit and any other a failure.
      if (!is_passing(status.error())) {
        return {WaitEnd::Failed, SubmissionStatus::InProgress, status.error().text, status.error().kind};
      }
      say("Submission " + submission_id + ": no answer before the time limit");
      return {WaitEnd::TimeLimit, SubmissionStatus::InProgress, status.error().text, status.error().kind};
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start);
    // last_status starts empty and so differs from every status, which makes the first answer
    // always a line.
    if (*status != last_status) {
      say("Submission " + submission_id + ": " + status_words(*status));
      last_status = *status;
    } else if (clock.now() - last_line >= heartbeat_period) {
      say("Submission " + submission_id + ": still " + status_words(*status) + " after " + describe_duration(elapsed));
    }
    // The failure kind is only a filler here, as there is no failure to describe.
    if (*status == SubmissionStatus::Accepted) return {WaitEnd::Accepted, *status, {}, ErrorKind::Failed};
    // A rejection ends the wait as Invalid does: final, and failed.
    if (is_final(*status)) return {WaitEnd::Invalid, *status, {}, ErrorKind::Failed};
    // Tested after the answer is handled, so a verdict that arrives late still counts, and a limit
    // of zero still makes one request.
    if (clock.now() >= deadline) {
      say("Submission " + submission_id + ": still In Progress when the time limit of " + describe_duration(limit) +
          " passed");
      // The empty failure text sets this apart from the other time limit, where the last request
      // got no answer.
      return {WaitEnd::TimeLimit, SubmissionStatus::InProgress, {}, ErrorKind::Failed};
    }
  }
}

}  // namespace tollimerra::retry
