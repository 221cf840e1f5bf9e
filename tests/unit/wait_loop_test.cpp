/*
 * Checks how a submission is waited for: the pause arithmetic, the sorting of failures into
 * transient and permanent, the retry loop, and the poll loop that shows the same backoff. Scripted
 * answers go in through a callable or a status source, and the fake clock moves on by each pause,
 * so request times and pause lengths compare exactly. The report callback collects the lines a
 * user would see, whose wording and number are checked too. Where one test runs several waits, the
 * clock carries on from one to the next, so deadlines are taken from its current time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cli/retry.hpp"
#include "cli/wait_loop.hpp"
#include "support/fake_clock.hpp"

namespace tollimerra {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fake clock whose pauses move time on, and a fixed "random" draw.
struct FakeTiming {
  // Shared, because the functions made by timing() and the scripted source must read the very
  // clock that the pauses move.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  // With 0.5 a poll interval keeps its nominal length, while a retry delay comes to three quarters
  // of its ceiling: 1500 ms out of 2000 ms.
  double random = 0.5;
  std::chrono::system_clock::time_point wall = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h;

  // The clock is captured by shared pointer, but the draw and the wall time are read through this,
  // so the FakeTiming must outlive the Timing it hands out and must not move meanwhile.
  [[nodiscard]] Timing timing() {
    return Timing{
        .now = [clock = clock] { return clock->now(); },
        .pause = [clock = clock](milliseconds duration) { clock->pause(duration); },
        .random_unit = [this] { return random; },
        .wall_now = [this] { return wall; },
    };
  }
};

// Leaving retry_after empty stands for an answer without that header, which leaves the delay to
// the backoff alone.
AttemptFailure transient(std::string text, std::optional<milliseconds> retry_after = std::nullopt) {
  return AttemptFailure{std::move(text), Fault{.kind = FaultKind::Transient, .retry_after = retry_after}};
}
// Relies on a default Fault being permanent; the tests that expect a single request would retry if
// that default changed.
AttemptFailure permanent(std::string text) { return AttemptFailure{std::move(text), Fault{}}; }

// Answers the scripted statuses and failures in turn, remembering when each
// request came; the last answer repeats.
class ScriptedStatuses final : public StatusSource {
 public:
  // The script needs at least one answer, because status() reads the front without checking for an
  // empty queue.
  ScriptedStatuses(std::shared_ptr<testing::FakeClock> clock, std::deque<Attempt<SubmissionStatus>> answers)
      : clock_(std::move(clock)), answers_(std::move(answers)) {}

  Attempt<SubmissionStatus> status(const std::string& submission_id) override {
    EXPECT_EQ(submission_id, "sub-1");
    asked_at.push_back(clock_->now());
    Attempt<SubmissionStatus> answer = answers_.front();
    // Keeping the last answer lets a script of one entry serve a wait of unknown length, such as
    // the one that runs into its time limit.
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }
  std::vector<std::chrono::steady_clock::time_point> asked_at;

 private:
  std::shared_ptr<testing::FakeClock> clock_;
  std::deque<Attempt<SubmissionStatus>> answers_;
};

constexpr auto in_progress = SubmissionStatus::InProgress;

// The interval is 5 s times 1.5 for each further poll, capped at 30 s, and then spread by the draw
// from 80 to 120 percent. Polls count from 1.
TEST(PollInterval, GrowsFromFiveToThirtySecondsWithJitter) {
  std::vector<milliseconds> middle;
  for (int poll = 1; poll <= 7; ++poll) middle.push_back(poll_interval(poll, 0.5));
  // The fifth value is 5000 * 1.5^4 = 25312.5, rounded to 25313; the sixth would be about 37969
  // and meets the cap.
  EXPECT_THAT(middle, ElementsAre(5000ms, 7500ms, 11250ms, 16875ms, 25313ms, 30000ms, 30000ms));
  EXPECT_EQ(poll_interval(1, 0.0), 4000ms);
  EXPECT_EQ(poll_interval(1, 0.999999), 6000ms);
  // The jitter is applied after the cap, so a late poll can come after 36 s, which is more than
  // 30. A poll number of 100 also shows that the growth does not overflow.
  EXPECT_EQ(poll_interval(100, 0.0), 24000ms);
  EXPECT_EQ(poll_interval(100, 0.999999), 36000ms);
}

// The ceiling is 2 s doubled for each further failure up to 60 s, and the draw picks a point
// between half the ceiling and the whole of it.
TEST(RetryDelay, DoublesToAMinuteAndYieldsToALongerRetryAfter) {
  const Fault plain{.kind = FaultKind::Transient};
  std::vector<milliseconds> ceilings;
  for (int failures = 1; failures <= 8; ++failures) ceilings.push_back(retry_delay(failures, plain, 0.999999));
  // The sixth ceiling would be 64 s, so the cap takes effect there.
  EXPECT_THAT(ceilings, ElementsAre(2000ms, 4000ms, 8000ms, 16000ms, 32000ms, 60000ms, 60000ms, 60000ms));
  EXPECT_EQ(retry_delay(1, plain, 0.0), 1000ms);
  EXPECT_EQ(retry_delay(3, plain, 0.0), 4000ms);
  // The backoff would be 1500 ms here, so the server's 20 s wins: the longer of the two is used.
  EXPECT_EQ(retry_delay(1, Fault{.kind = FaultKind::Transient, .retry_after = 20s}, 0.5), 20000ms);
  // A Retry-After shorter than the backoff does not make it shorter.
  EXPECT_EQ(retry_delay(4, Fault{.kind = FaultKind::Transient, .retry_after = 1s}, 0.999999), 16000ms);
}

TEST(ClassifyExchange, TellsTransientFromPermanentAndReadsRetryAfter) {
  // Dates in Retry-After are measured from this noon, so 12:01:30 becomes 90 s and 11:00:00,
  // already past, becomes no wait at all.
  const auto wall = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h;
  const auto answer = [](std::uint16_t status, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Result<HttpResponse>(HttpResponse{.status = status, .body = "", .headers = std::move(headers)});
  };
  struct Case {
    std::string name;
    Result<HttpResponse> exchange;
    FaultKind kind;
    std::optional<milliseconds> retry_after;
  };
  // The table covers a header name in either case, blanks around the number and text that is
  // neither number nor date; an unusable value leaves retry_after empty but the fault transient.
  // The 401 row carries a usable header on purpose: a permanent fault must not pass on a wait.
  const std::vector<Case> cases = {
      {"connection reset", failure("Recv failure: Connection reset by peer"), FaultKind::Transient, {}},
      {"time-out", failure("Operation timed out after 30001 milliseconds"), FaultKind::Transient, {}},
      {"429 without Retry-After", answer(429), FaultKind::Transient, {}},
      {"429 with seconds", answer(429, {{"retry-after", " 17 "}}), FaultKind::Transient, 17000ms},
      {"503 with a date", answer(503, {{"Retry-After", "Tue, 15 Dec 2026 12:01:30 GMT"}}), FaultKind::Transient,
       90000ms},
      {"503 with a past date",
       answer(503, {{"Retry-After", "Tue, 15 Dec 2026 11:00:00 GMT"}}),
       FaultKind::Transient,
       {}},
      {"503 with nonsense", answer(503, {{"Retry-After", "soon"}}), FaultKind::Transient, {}},
      {"500", answer(500), FaultKind::Transient, {}},
      {"502", answer(502), FaultKind::Transient, {}},
      {"408", answer(408), FaultKind::Transient, {}},
      {"401", answer(401, {{"Retry-After", "5"}}), FaultKind::Permanent, {}},
      {"403", answer(403), FaultKind::Permanent, {}},
      {"404 unknown id", answer(404), FaultKind::Permanent, {}},
      {"200 that was then refused as malformed", answer(200), FaultKind::Permanent, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Fault fault = classify_exchange(row.exchange, wall);
    EXPECT_EQ(fault.kind, row.kind);
    EXPECT_EQ(fault.retry_after, row.retry_after);
  }
}

TEST(WithRetries, RetriesTransientFailuresAndStopsAtPermanentOnesOrTheDeadline) {
  FakeTiming fake;
  const Timing timing = fake.timing();
  std::vector<std::string> lines;
  const std::function<void(const std::string&)> report = [&](const std::string& line) { lines.push_back(line); };

  // Two transient failures and then a value; a fourth call would find the queue empty, so the loop
  // has to stop at the first success.
  std::deque<Attempt<int>> answers = {std::unexpected(transient("Status request failed: reset")),
                                      std::unexpected(transient("Status check failed (HTTP 429)", 30s)), 7};
  int calls = 0;
  const std::function<Attempt<int>()> flaky = [&] {
    ++calls;
    Attempt<int> answer = answers.front();
    answers.pop_front();
    return answer;
  };
  auto outcome = with_retries(timing, fake.clock->now() + 10min, flaky, report);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, 7);
  EXPECT_EQ(calls, 3);
  // The first pause is 0.75 * 2000 ms. The second backoff would be 3000 ms, and the 30 s of the
  // Retry-After replaces it.
  EXPECT_THAT(fake.clock->pauses(), ElementsAre(1500ms, 30000ms));
  // Lines show whole seconds, so the pause of 1500 ms is announced as 2s.
  EXPECT_THAT(lines, ElementsAre("Status request failed: reset (trying again in 2s)",
                                 "Status check failed (HTTP 429) (trying again in 30s)"));

  lines.clear();
  calls = 0;
  const std::function<Attempt<int>()> refused = [&] {
    ++calls;
    return Attempt<int>(std::unexpected(permanent("Status check failed (HTTP 401): NOT_AUTHORIZED")));
  };
  outcome = with_retries(timing, fake.clock->now() + 10min, refused, report);
  // A permanent failure comes back unchanged after one call, with no pause announced, although ten
  // minutes remain.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(outcome.error().text, "Status check failed (HTTP 401): NOT_AUTHORIZED");
  EXPECT_TRUE(lines.empty());

  // Always failing: backoff until the deadline, the last pause cut to what
  // is left, and then the transient failure is the answer.
  const auto start = fake.clock->now();
  calls = 0;
  const std::function<Attempt<int>()> down = [&] {
    ++calls;
    return Attempt<int>(std::unexpected(transient("Status request failed: refused")));
  };
  // The backoffs are 1.5, 3, 6 and 12 s. The fourth would end at 22.5 s, so it is cut to the 9.5 s
  // left and a fifth call is made exactly at the deadline.
  outcome = with_retries(timing, start + 20s, down, report);
  EXPECT_EQ(outcome.error().fault.kind, FaultKind::Transient);
  EXPECT_EQ(fake.clock->now(), start + 20s);
  EXPECT_EQ(calls, 5);  // at 0, 1.5, 4.5, 10.5 and 20 s

  // A Retry-After beyond the deadline is not waited for.
  const auto before = fake.clock->now();
  const std::function<Attempt<int>()> busy = [&] {
    return Attempt<int>(std::unexpected(transient("Status check failed (HTTP 503)", 5min)));
  };
  // The server asks for 5 minutes and only 1 remains, so the loop gives up at once; unlike an
  // overlong backoff, this wait is not cut short, and the clock stands still.
  outcome = with_retries(timing, before + 1min, busy, report);
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(fake.clock->now(), before);
}

// Four answers need three pauses, since the first request goes out before any waiting.
TEST(WaitForVerdict, PollsAtOnceThenAtGrowingIntervalsUntilTheVerdict) {
  FakeTiming fake;
  const auto start = fake.clock->now();
  ScriptedStatuses statuses(fake.clock, {in_progress, in_progress, in_progress, SubmissionStatus::Accepted});
  std::vector<std::string> lines;
  const WaitOutcome outcome = wait_for_verdict(statuses, "sub-1", 60min, fake.timing(),
                                               [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(outcome.end, WaitEnd::Accepted);
  ASSERT_EQ(statuses.asked_at.size(), 4u);
  EXPECT_EQ(statuses.asked_at[0], start);
  EXPECT_THAT(fake.clock->pauses(), ElementsAre(5000ms, 7500ms, 11250ms));
  // The repeated In Progress answers add no lines: a status is reported when it changes, and the
  // whole wait of 23.75 s is too short for a heartbeat.
  EXPECT_THAT(lines, ElementsAre("Submission sub-1: In Progress", "Submission sub-1: Accepted"));
}

TEST(WaitForVerdict, InvalidIsAVerdictAndAPermanentFailureEndsTheWait) {
  FakeTiming fake;
  ScriptedStatuses invalid(fake.clock, {in_progress, SubmissionStatus::Invalid});
  std::vector<std::string> lines;
  // One list serves all three waits below, so the checks look at its last line and not at its
  // length.
  const auto report = [&](const std::string& line) { lines.push_back(line); };
  EXPECT_EQ(wait_for_verdict(invalid, "sub-1", 60min, fake.timing(), report).end, WaitEnd::Invalid);
  EXPECT_EQ(lines.back(), "Submission sub-1: Invalid");

  // A rejection is as final and as failed as Invalid: the wait ends on it.
  ScriptedStatuses rejected(fake.clock, {in_progress, SubmissionStatus::Rejected});
  EXPECT_EQ(wait_for_verdict(rejected, "sub-1", 60min, fake.timing(), report).end, WaitEnd::Invalid);
  EXPECT_EQ(lines.back(), "Submission sub-1: Rejected");

  ScriptedStatuses refused(fake.clock, {in_progress, std::unexpected(permanent("Status check failed (HTTP 401)"))});
  const WaitOutcome outcome = wait_for_verdict(refused, "sub-1", 60min, fake.timing(), report);
  EXPECT_EQ(outcome.end, WaitEnd::Failed);
  EXPECT_EQ(outcome.failure_text, "Status check failed (HTTP 401)");
  // The second request gets the permanent failure and no third follows, even with most of the hour
  // left.
  EXPECT_EQ(refused.asked_at.size(), 2u);
}

// A failed poll is repeated after the retry backoff and not after the next poll interval, and each
// failure gives one line.
TEST(WaitForVerdict, BlipsAreRetriedAndReportedOnceEach) {
  FakeTiming fake;
  ScriptedStatuses statuses(fake.clock,
                            {in_progress, std::unexpected(transient("Status request failed: reset")),
                             std::unexpected(transient("Status check failed (HTTP 429)", 40s)),
                             std::unexpected(transient("Status check failed (HTTP 503)")), SubmissionStatus::Accepted});
  std::vector<std::string> lines;
  const WaitOutcome outcome = wait_for_verdict(statuses, "sub-1", 60min, fake.timing(),
                                               [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(outcome.end, WaitEnd::Accepted);
  // After the first poll interval come 1.5 s, then 40 s because it exceeds the 3 s backoff, then 6
  // s. The last is three quarters of 8 s, so the failure with a Retry-After still counted towards
  // the doubling.
  EXPECT_THAT(fake.clock->pauses(), ElementsAre(5000ms, 1500ms, 40000ms, 6000ms));
  EXPECT_THAT(lines, ElementsAre("Submission sub-1: In Progress", "Status request failed: reset (trying again in 2s)",
                                 "Status check failed (HTTP 429) (trying again in 40s)",
                                 "Status check failed (HTTP 503) (trying again in 6s)", "Submission sub-1: Accepted"));
}

// At the middle draw the polls fall at 0, 5, 12.5, 23.75, 40.625 and 65.938 s and then 30 s apart,
// until the limit cuts the last interval short.
TEST(WaitForVerdict, TheTimeLimitEndsWithALastRequestAndAHeartbeatAtMostOnceAMinute) {
  FakeTiming fake;
  const auto start = fake.clock->now();
  ScriptedStatuses statuses(fake.clock, {in_progress});
  std::vector<std::pair<std::chrono::steady_clock::duration, std::string>> lines;
  // Each line is stored with its time since the start, because the spacing of the heartbeats is
  // what the loop below checks.
  const WaitOutcome outcome = wait_for_verdict(statuses, "sub-1", 5min, fake.timing(), [&](const std::string& line) {
    lines.emplace_back(fake.clock->now() - start, line);
  });
  EXPECT_EQ(outcome.end, WaitEnd::TimeLimit);
  EXPECT_EQ(statuses.asked_at.back(), start + 5min) << "one last request at the limit";
  EXPECT_EQ(fake.clock->now(), start + 5min);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front().second, "Submission sub-1: In Progress");
  EXPECT_EQ(lines.back().second, "Submission sub-1: still In Progress when the time limit of 5m passed");
  // The first and last lines have their own wording, and the closing line may follow a heartbeat
  // by less than a minute, so both are left out.
  for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
    EXPECT_THAT(lines[index].second, HasSubstr("Submission sub-1: still In Progress after "));
    EXPECT_GE(lines[index].first - lines[index - 1].first, 60s);
    // A heartbeat can be late by the rest of a poll interval, hence an upper bound well above 60
    // s.
    EXPECT_LE(lines[index].first - lines[index - 1].first, 100s);
  }
}

// Running out of time during retries must not look like a refusal: the submission may still be in
// progress, so the end is TimeLimit.
TEST(WaitForVerdict, BlipsUntilTheLimitEndAsTimeLimitNotFailure) {
  FakeTiming fake;
  ScriptedStatuses statuses(fake.clock, {in_progress, std::unexpected(transient("Status request failed: refused"))});
  std::vector<std::string> lines;
  const WaitOutcome outcome =
      wait_for_verdict(statuses, "sub-1", 2min, fake.timing(), [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(outcome.end, WaitEnd::TimeLimit);
  // The last transient failure is kept all the same, so the caller can say why there was no
  // answer.
  EXPECT_EQ(outcome.failure_text, "Status request failed: refused");
  EXPECT_EQ(lines.back(), "Submission sub-1: no answer before the time limit");
}

}  // namespace
}  // namespace tollimerra
