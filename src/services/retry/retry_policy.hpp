#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace tollimerra::retry {

// How long each kind of work may keep asking again after a passing failure.
// A wait's own limit (60 minutes unless told) bounds it instead.
inline constexpr std::chrono::minutes query_retry_limit{5};
// Waits last this long unless told otherwise.
inline constexpr std::chrono::minutes default_wait_limit{60};
// An upload part, or the single PUT, is sent again at most this many times.
inline constexpr int upload_retries = 3;

// Whether asking again may pass: a dropped, reset or refused connection, a
// time-out, HTTP 408, 429 and 5xx. Everything else (TLS, a protocol the
// client refuses, an answer too large, any other 4xx, a malformed answer,
// a refusal, a local failure) answers the same every time.
[[nodiscard]] bool is_passing(const Error& error);

// A Retry-After value: whole seconds or an HTTP date; nothing for text that
// is neither or a date already past.
[[nodiscard]] std::optional<std::chrono::milliseconds> parse_retry_after(
    std::string_view value, std::chrono::system_clock::time_point wall_now);

// The wait the service asked for with a passing failure's Retry-After.
[[nodiscard]] std::optional<std::chrono::milliseconds> requested_wait(const Error& error, const Clock& clock);

// The pause after the n-th passing failure in a row (n from 1): 2 s,
// doubling, at most 60 s, with the upper half of it drawn at random; a
// longer Retry-After wins.
[[nodiscard]] std::chrono::milliseconds retry_delay(int consecutive_failures, const Error& error, const Clock& clock);

// The line that announces a pause.
[[nodiscard]] std::string retry_line(const std::string& failure_text, std::chrono::milliseconds delay);

// Whether `error` may pass when asked again. The default is `is_passing`;
// a stapler adds a ticket not published yet.
using PassingTest = std::function<bool(const Error&)>;

// Runs `attempt` until it succeeds, fails for good, or `deadline` has come
// (a backoff longer than the time left is cut short for one last try; a
// Retry-After longer than that ends the retries). Each pause is announced
// through `report` as one line. A passing failure in the answer means the
// deadline stopped it.
template <typename T>
Result<T> with_retries(const Clock& clock, std::chrono::steady_clock::time_point deadline,
                       const std::function<Result<T>()>& attempt, const std::function<void(const std::string&)>& report,
                       const PassingTest& passing = is_passing) {
  for (int consecutive = 1;; ++consecutive) {
    Result<T> outcome = attempt();
    if (outcome || !passing(outcome.error())) return outcome;
    auto delay = retry_delay(consecutive, outcome.error(), clock);
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    if (delay > remaining) {
      // A last try at the deadline, unless the service asked for more time
      // than is left.
      if (requested_wait(outcome.error(), clock) || remaining <= std::chrono::milliseconds::zero()) return outcome;
      delay = remaining;
    }
    report(retry_line(outcome.error().text, delay));
    clock.pause(delay);
  }
}

// Sends an upload's request until it is done, fails for good, or has been
// sent again `upload_retries` times, pausing with the backoff above between
// tries; `go_on` (when given) answering false stops the retries, as when
// another part already failed.
template <typename T>
Result<T> with_upload_retries(const Clock& clock, const std::function<Result<T>()>& attempt,
                              const std::function<bool()>& go_on = {}) {
  Result<T> outcome = attempt();
  for (int retry = 1; retry <= upload_retries && !outcome && is_passing(outcome.error()) && (!go_on || go_on());
       ++retry) {
    clock.pause(retry_delay(retry, outcome.error(), clock));
    outcome = attempt();
  }
  return outcome;
}

}  // namespace tollimerra::retry
