/*
 * Pins down the timing rules for polling and retrying without any real waiting. A fake clock moves
 * on only when the code pauses, and the random draw is fixed, so each delay is an exact number
 * that can be compared. The first tests cover the pure calculations: poll interval, backoff, which
 * failures pass, and the wait a server asks for. The later ones run the loops built on them, with
 * scripted answers, and check the requests made, the pauses taken and the lines reported.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "services/retry/retry_policy.hpp"
#include "services/retry/verdict_wait.hpp"
#include "support/fake_clock.hpp"

namespace tollimerra::retry {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fake clock whose pauses move time on, and a fixed "random" draw.
struct FakeTiming {
  // Shared with the lambdas of every Clock made below and with ScriptedStatuses, so pauses and
  // request times are on one timeline.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  // The middle draw leaves poll intervals without jitter and puts backoff at three quarters of its
  // ceiling, for example 1500 ms out of 2000.
  double random = 0.5;
  std::chrono::system_clock::time_point wall = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h;

  // The wall time and the draw are read through this, so changing random later also affects a
  // Clock already handed out. For the same reason the FakeTiming must outlive each Clock it makes.
  [[nodiscard]] Clock timing() {
    return Clock{
        .now = [clock = clock] { return clock->now(); },
        .wall_now = [this] { return wall; },
        .pause = [clock = clock](milliseconds duration) { clock->pause(duration); },
        .random_unit = [this] { return random; },
    };
  }
};

// A dropped connection, or with `retry_after` a 429 that asks for that wait.
std::unexpected<Error> transient(std::string text, std::optional<std::chrono::seconds> retry_after = std::nullopt) {
  // Without a requested wait the error carries no HTTP status at all, so both passing kinds,
  // connection and status, are in use.
  if (!retry_after) return failure(ErrorKind::Connection, std::move(text));
  return failure(Error{.kind = ErrorKind::HttpStatus,
                       .text = std::move(text),
                       .http_status = 429,
                       .retry_after = std::to_string(retry_after->count())});
}
std::unexpected<Error> permanent(std::string text) {
  return failure(Error{.kind = ErrorKind::HttpStatus, .text = std::move(text), .http_status = 401});
}

// Answers the scripted statuses and failures in turn, remembering when each
// request came; the last answer repeats.
class ScriptedStatuses final : public StatusSource {
 public:
  // Needs at least one answer, because status() reads the front without checking for an empty
  // queue.
  ScriptedStatuses(std::shared_ptr<testing::FakeClock> clock, std::deque<Result<SubmissionStatus>> answers)
      : clock_(std::move(clock)), answers_(std::move(answers)) {}

  Result<SubmissionStatus> status(const std::string& submission_id) override {
    EXPECT_EQ(submission_id, "sub-1");
    // Noted before the answer is chosen, so failed requests are counted too.
    asked_at.push_back(clock_->now());
    Result<SubmissionStatus> answer = answers_.front();
    // The last entry is kept, so a script of one status can serve a wait of any length.
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }
  std::vector<std::chrono::steady_clock::time_point> asked_at;

 private:
  std::shared_ptr<testing::FakeClock> clock_;
  std::deque<Result<SubmissionStatus>> answers_;
};

constexpr auto in_progress = SubmissionStatus::InProgress;

TEST(PollInterval, GrowsFromFiveToThirtySecondsWithJitter) {
  std::vector<milliseconds> middle;
  for (int poll = 1; poll <= 7; ++poll) middle.push_back(poll_interval(poll, 0.5));
  // Each interval is 1.5 times the one before, rounded to a millisecond, up to 30 s: 16875 grows
  // to 25312.5, shown as 25313, and the next step of almost 38 s is capped.
  EXPECT_THAT(middle, ElementsAre(5000ms, 7500ms, 11250ms, 16875ms, 25313ms, 30000ms, 30000ms));
  // The draw moves the interval by up to a fifth either way: 5000 ms becomes 4000 at the bottom
  // and 6000 at the top.
  EXPECT_EQ(poll_interval(1, 0.0), 4000ms);
  EXPECT_EQ(poll_interval(1, 0.999999), 6000ms);
  // Jitter is applied after the cap, so a late poll may wait 36 s although the cap is 30. Poll 100
  // also shows that the growth stays bounded for large counts.
  EXPECT_EQ(poll_interval(100, 0.0), 24000ms);
  EXPECT_EQ(poll_interval(100, 0.999999), 36000ms);
}

TEST(RetryDelay, DoublesToAMinuteAndYieldsToALongerRetryAfter) {
  FakeTiming fake;
  const Error plain{.kind = ErrorKind::Connection, .text = "reset"};
  std::vector<milliseconds> ceilings;
  // A draw just below 1 rounds to the ceiling itself, which makes the doubling visible: 2 s, 4 s
  // and so on to 32 s, then 60 s where 64 would follow.
  fake.random = 0.999999;
  for (int failures = 1; failures <= 8; ++failures) ceilings.push_back(retry_delay(failures, plain, fake.timing()));
  EXPECT_THAT(ceilings, ElementsAre(2000ms, 4000ms, 8000ms, 16000ms, 32000ms, 60000ms, 60000ms, 60000ms));
  // The lowest draw gives half the ceiling, so the delay never drops to zero: the third failure
  // has a ceiling of 8000 ms and waits 4000.
  fake.random = 0.0;
  EXPECT_EQ(retry_delay(1, plain, fake.timing()), 1000ms);
  EXPECT_EQ(retry_delay(3, plain, fake.timing()), 4000ms);
  // The backoff alone would be 1500 ms here, so the 20 s asked for by the server wins.
  fake.random = 0.5;
  EXPECT_EQ(retry_delay(1, transient("busy", 20s).error(), fake.timing()), 20000ms);
  // A Retry-After shorter than the backoff does not make it shorter.
  fake.random = 0.999999;
  EXPECT_EQ(retry_delay(4, transient("busy", 1s).error(), fake.timing()), 16000ms);
}

// Every kind of failure, and the statuses of an answer, against the one
// policy: what passes is asked again, what does not ends the work at once.
TEST(IsPassing, EachKindOfFailureIsRetriedOrNot) {
  const auto status = [](std::uint16_t code) {
    return Error{.kind = ErrorKind::HttpStatus, .text = "answered", .http_status = code};
  };
  struct Case {
    std::string name;
    Error error;
    bool passing;
  };
  // Among the statuses only 408, 429 and the 5xx samples pass, and among the other kinds only
  // time-outs and connection failures. A new ErrorKind should get a row here.
  const std::vector<Case> cases = {
      {"time-out", {.kind = ErrorKind::Timeout}, true},
      {"connection reset or refused", {.kind = ErrorKind::Connection}, true},
      {"TLS certificate", {.kind = ErrorKind::Tls}, false},
      {"protocol refused", {.kind = ErrorKind::Protocol}, false},
      {"answer too large", {.kind = ErrorKind::TooLarge}, false},
      {"408", status(408), true},
      {"429", status(429), true},
      {"500", status(500), true},
      {"503", status(503), true},
      {"599", status(599), true},
      {"400", status(400), false},
      {"401", status(401), false},
      {"403", status(403), false},
      {"404 unknown id", status(404), false},
      {"409", status(409), false},
      {"malformed answer", {.kind = ErrorKind::Malformed}, false},
      {"file system", {.kind = ErrorKind::FileSystem}, false},
      {"usage", {.kind = ErrorKind::Usage}, false},
      {"not found", {.kind = ErrorKind::NotFound}, false},
      {"refused", {.kind = ErrorKind::Refused}, false},
      {"unsupported", {.kind = ErrorKind::Unsupported}, false},
      {"keychain unavailable", {.kind = ErrorKind::Unavailable}, false},
      {"stopped", {.kind = ErrorKind::Stopped}, false},
      {"failed", {.kind = ErrorKind::Failed}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_passing(row.error), row.passing);
  }
}

TEST(RequestedWait, ReadsRetryAfterAsSecondsOrADateOnPassingAnswersOnly) {
  FakeTiming fake;
  // The dates in the table are measured against this noon: 12:01:30 is 90 s ahead, while 11:00:00
  // has passed and yields no wait.
  fake.wall = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h;
  const auto answer = [](std::uint16_t code, std::string retry_after) {
    return Error{
        .kind = ErrorKind::HttpStatus, .text = "x", .http_status = code, .retry_after = std::move(retry_after)};
  };
  struct Case {
    std::string name;
    Error error;
    std::optional<milliseconds> wait;
  };
  // Spaces around the number are ignored, and unreadable or empty text means no request, not a
  // wait of zero. The 401 row has a valid number but gets no wait, because its status is not one
  // that passes. The huge value is cut to 24 hours.
  const std::vector<Case> cases = {
      {"429 with seconds", answer(429, " 17 "), 17000ms},
      {"503 with a date", answer(503, "Tue, 15 Dec 2026 12:01:30 GMT"), 90000ms},
      {"503 with a past date", answer(503, "Tue, 15 Dec 2026 11:00:00 GMT"), std::nullopt},
      {"503 with nonsense", answer(503, "soon"), std::nullopt},
      {"503 without", answer(503, ""), std::nullopt},
      {"401 is not waited for", answer(401, "5"), std::nullopt},
      {"a day at most", answer(429, "99999999999"), milliseconds(std::chrono::hours(24))},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(requested_wait(row.error, fake.timing()), row.wait);
  }
}

TEST(WithUploadRetries, SendsAgainThreeTimesAtMostAndOnlyForPassingFailures) {
  FakeTiming fake;
  int calls = 0;
  const std::function<Result<int>()> always_503 = [&]() -> Result<int> {
    ++calls;
    return failure(Error{.kind = ErrorKind::HttpStatus, .text = "S3 upload failed (HTTP 503)", .http_status = 503});
  };
  EXPECT_FALSE(with_upload_retries(fake.timing(), always_503).has_value());
  // The first attempt is not a retry, hence the added one: four calls with three pauses between
  // them, and no pause after the last failure.
  EXPECT_EQ(calls, 1 + upload_retries);
  EXPECT_THAT(fake.clock->pauses(), ElementsAre(1500ms, 3000ms, 6000ms));

  calls = 0;
  const std::function<Result<int>()> forbidden = [&]() -> Result<int> {
    ++calls;
    return failure(Error{.kind = ErrorKind::HttpStatus, .text = "S3 upload failed (HTTP 403)", .http_status = 403});
  };
  EXPECT_FALSE(with_upload_retries(fake.timing(), forbidden).has_value());
  EXPECT_EQ(calls, 1);

  calls = 0;
  // One passing failure, then success. The lambda pops each answer, so a third call would find the
  // queue empty.
  std::deque<Result<int>> answers = {transient("reset"), 5};
  const std::function<Result<int>()> blip = [&] {
    ++calls;
    Result<int> answer = answers.front();
    answers.pop_front();
    return answer;
  };
  EXPECT_EQ(with_upload_retries(fake.timing(), blip), 5);
  EXPECT_EQ(calls, 2);

  calls = 0;
  // The predicate says whether to go on. The first attempt is still made, but a false answer
  // prevents the retry that a 503 would otherwise get.
  EXPECT_FALSE(with_upload_retries(fake.timing(), always_503, [] { return false; }).has_value());
  EXPECT_EQ(calls, 1) << "stopped from outside";
}

TEST(WithRetries, RetriesTransientFailuresAndStopsAtPermanentOnesOrTheDeadline) {
  FakeTiming fake;
  // One Clock serves all four parts of this test, so fake time runs on between them and each
  // deadline is computed from the current time.
  const Clock timing = fake.timing();
  std::vector<std::string> lines;
  const std::function<void(const std::string&)> report = [&](const std::string& line) { lines.push_back(line); };

  std::deque<Result<int>> answers = {(transient("Status request failed: reset")),
                                     (transient("Status check failed (HTTP 429)", 30s)), 7};
  int calls = 0;
  const std::function<Result<int>()> flaky = [&] {
    ++calls;
    Result<int> answer = answers.front();
    answers.pop_front();
    return answer;
  };
  // The deadline is a point in time, not a duration.
  auto outcome = with_retries(timing, fake.clock->now() + 10min, flaky, report);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, 7);
  EXPECT_EQ(calls, 3);
  // The first pause is plain backoff. For the second, backoff would give 3000 ms, and the
  // Retry-After of 30 s replaces it.
  EXPECT_THAT(fake.clock->pauses(), ElementsAre(1500ms, 30000ms));
  // The report rounds to whole seconds, so the pause of 1500 ms reads as 2s.
  EXPECT_THAT(lines, ElementsAre("Status request failed: reset (trying again in 2s)",
                                 "Status check failed (HTTP 429) (trying again in 30s)"));

  lines.clear();
  calls = 0;
  const std::function<Result<int>()> refused = [&] {
    ++calls;
    return Result<int>((permanent("Status check failed (HTTP 401): NOT_AUTHORIZED")));
  };
  outcome = with_retries(timing, fake.clock->now() + 10min, refused, report);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(outcome.error().text, "Status check failed (HTTP 401): NOT_AUTHORIZED");
  // A report line announces another try, so a failure that is not retried leaves none; its text
  // reaches the caller in the error.
  EXPECT_TRUE(lines.empty());

  // Always failing: backoff until the deadline, the last pause cut to what
  // is left, and then the transient failure is the answer.
  const auto start = fake.clock->now();
  calls = 0;
  const std::function<Result<int>()> down = [&] {
    ++calls;
    return Result<int>((transient("Status request failed: refused")));
  };
  // The pauses are 1.5, 3 and 6 s, which leads to 10.5 s. The next would be 12 s but only 9.5 s
  // are left, so it is cut and the fifth call falls exactly on the deadline.
  outcome = with_retries(timing, start + 20s, down, report);
  EXPECT_TRUE(is_passing(outcome.error()));
  EXPECT_EQ(fake.clock->now(), start + 20s);
  EXPECT_EQ(calls, 5);  // at 0, 1.5, 4.5, 10.5 and 20 s

  // A Retry-After beyond the deadline is not waited for.
  const auto before = fake.clock->now();
  const std::function<Result<int>()> busy = [&] {
    return Result<int>((transient("Status check failed (HTTP 503)", 5min)));
  };
  // The server asks for 5 minutes with 1 minute left, so the call gives up at once and the clock
  // does not move.
  outcome = with_retries(timing, before + 1min, busy, report);
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(fake.clock->now(), before);
}

TEST(WaitForVerdict, PollsAtOnceThenAtGrowingIntervalsUntilTheVerdict) {
  FakeTiming fake;
  const auto start = fake.clock->now();
  // Three equal statuses in a row must yield a single report line, since a line is written when
  // the status changes.
  ScriptedStatuses statuses(fake.clock, {in_progress, in_progress, in_progress, SubmissionStatus::Accepted});
  std::vector<std::string> lines;
  const WaitOutcome outcome = wait_for_verdict(statuses, "sub-1", 60min, fake.timing(),
                                               [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(outcome.end, WaitEnd::Accepted);
  ASSERT_EQ(statuses.asked_at.size(), 4u);
  EXPECT_EQ(statuses.asked_at[0], start);
  // Three pauses for four requests: none before the first and none after the verdict.
  EXPECT_THAT(fake.clock->pauses(), ElementsAre(5000ms, 7500ms, 11250ms));
  EXPECT_THAT(lines, ElementsAre("Submission sub-1: In Progress", "Submission sub-1: Accepted"));
}

TEST(WaitForVerdict, InvalidIsAVerdictAndAPermanentFailureEndsTheWait) {
  FakeTiming fake;
  ScriptedStatuses invalid(fake.clock, {in_progress, SubmissionStatus::Invalid});
  std::vector<std::string> lines;
  // All three waits add to the same list, so only its last line is compared after each.
  const auto report = [&](const std::string& line) { lines.push_back(line); };
  EXPECT_EQ(wait_for_verdict(invalid, "sub-1", 60min, fake.timing(), report).end, WaitEnd::Invalid);
  EXPECT_EQ(lines.back(), "Submission sub-1: Invalid");

  // A rejection is as final and as failed as Invalid: the wait ends on it.
  ScriptedStatuses rejected(fake.clock, {in_progress, SubmissionStatus::Rejected});
  // The result folds Rejected into Invalid; only the reported line keeps the service's own word.
  EXPECT_EQ(wait_for_verdict(rejected, "sub-1", 60min, fake.timing(), report).end, WaitEnd::Invalid);
  EXPECT_EQ(lines.back(), "Submission sub-1: Rejected");

  ScriptedStatuses refused(fake.clock, {in_progress, (permanent("Status check failed (HTTP 401)"))});
  const WaitOutcome outcome = wait_for_verdict(refused, "sub-1", 60min, fake.timing(), report);
  EXPECT_EQ(outcome.end, WaitEnd::Failed);
  EXPECT_EQ(outcome.failure_text, "Status check failed (HTTP 401)");
  // The 401 ends the wait on the second request, with no retry.
  EXPECT_EQ(refused.asked_at.size(), 2u);
}

TEST(WaitForVerdict, BlipsAreRetriedAndReportedOnceEach) {
  FakeTiming fake;
  ScriptedStatuses statuses(fake.clock, {in_progress, (transient("Status request failed: reset")),
                                         (transient("Status check failed (HTTP 429)", 40s)),
                                         (transient("Status check failed (HTTP 503)")), SubmissionStatus::Accepted});
  std::vector<std::string> lines;
  const WaitOutcome outcome = wait_for_verdict(statuses, "sub-1", 60min, fake.timing(),
                                               [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(outcome.end, WaitEnd::Accepted);
  // The first pause is the normal poll interval, the other three follow failures. Backoff grows
  // over consecutive failures even when one of them used Retry-After: the third has a ceiling of
  // 8000 ms and waits 6000 at the middle draw.
  EXPECT_THAT(fake.clock->pauses(), ElementsAre(5000ms, 1500ms, 40000ms, 6000ms));
  EXPECT_THAT(lines, ElementsAre("Submission sub-1: In Progress", "Status request failed: reset (trying again in 2s)",
                                 "Status check failed (HTTP 429) (trying again in 40s)",
                                 "Status check failed (HTTP 503) (trying again in 6s)", "Submission sub-1: Accepted"));
}

TEST(WaitForVerdict, TheTimeLimitEndsWithALastRequestAndAHeartbeatAtMostOnceAMinute) {
  FakeTiming fake;
  const auto start = fake.clock->now();
  // The single answer repeats, so the wait can end only through its limit.
  ScriptedStatuses statuses(fake.clock, {in_progress});
  std::vector<std::pair<std::chrono::steady_clock::duration, std::string>> lines;
  // Each line is stored with the fake time elapsed since the start, so the spacing of the
  // heartbeats can be checked below.
  const WaitOutcome outcome = wait_for_verdict(statuses, "sub-1", 5min, fake.timing(), [&](const std::string& line) {
    lines.emplace_back(fake.clock->now() - start, line);
  });
  EXPECT_EQ(outcome.end, WaitEnd::TimeLimit);
  EXPECT_EQ(statuses.asked_at.back(), start + 5min) << "one last request at the limit";
  EXPECT_EQ(fake.clock->now(), start + 5min);
  // Guards the access to front, back and the neighbours in the loop.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front().second, "Submission sub-1: In Progress");
  EXPECT_EQ(lines.back().second, "Submission sub-1: still In Progress when the time limit of 5m passed");
  // Skips the first and last lines, which are not heartbeats. The last one may follow a heartbeat
  // by less than a minute, so its gap is not checked.
  for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
    EXPECT_THAT(lines[index].second, HasSubstr("Submission sub-1: still In Progress after "));
    EXPECT_GE(lines[index].first - lines[index - 1].first, 60s);
    // Polls are up to 30 s apart at this draw, so the upper bound leaves room for a heartbeat that
    // comes with the first poll after a full minute.
    EXPECT_LE(lines[index].first - lines[index - 1].first, 100s);
  }
}

TEST(WaitForVerdict, BlipsUntilTheLimitEndAsTimeLimitNotFailure) {
  FakeTiming fake;
  ScriptedStatuses statuses(fake.clock, {in_progress, (transient("Status request failed: refused"))});
  std::vector<std::string> lines;
  const WaitOutcome outcome =
      wait_for_verdict(statuses, "sub-1", 2min, fake.timing(), [&](const std::string& line) { lines.push_back(line); });
  // Passing failures never turn into Failed, however long they last. The last one is still kept in
  // failure_text, so the caller can tell why there was no answer.
  EXPECT_EQ(outcome.end, WaitEnd::TimeLimit);
  EXPECT_EQ(outcome.failure_text, "Status request failed: refused");
  // Differs from the closing line of the test above, where the last request did get a status.
  EXPECT_EQ(lines.back(), "Submission sub-1: no answer before the time limit");
}

}  // namespace
}  // namespace tollimerra::retry
