#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/timing.hpp"
#include "core/result.hpp"
#include "platform/http_client.hpp"

namespace tollimerra {

// Whether asking again may help. A dropped connection, a time-out, 429 and
// 5xx pass; a refused key (401/403), an unknown id or an answer that cannot
// be read will answer the same every time.
enum class FaultKind { Transient, Permanent };

struct Fault {
  FaultKind kind = FaultKind::Permanent;
  // The service's Retry-After, when it gave one.
  std::optional<std::chrono::milliseconds> retry_after;
};

// A failed attempt: the text shown to the user, and whether to try again.
struct AttemptFailure {
  std::string text;
  Fault fault;
};

template <typename T>
using Attempt = std::expected<T, AttemptFailure>;

// What one HTTP exchange says about trying again. Anything that is not a
// failure (2xx, or an answer whose body was then refused) is permanent.
[[nodiscard]] Fault classify_exchange(const Result<HttpResponse>& exchange,
                                      std::chrono::system_clock::time_point wall_now);

// A Retry-After value: whole seconds or an HTTP date; nothing for text that
// is neither or a date already past.
[[nodiscard]] std::optional<std::chrono::milliseconds> parse_retry_after(
    std::string_view value, std::chrono::system_clock::time_point wall_now);

// The pause after the n-th transient failure in a row (n from 1): 2 s,
// doubling, at most 60 s, with the upper half of it drawn at random; a
// longer Retry-After wins.
[[nodiscard]] std::chrono::milliseconds retry_delay(int consecutive_failures, const Fault& fault, double random_unit);

// Runs `attempt` until it succeeds, fails for good, or `deadline` has come
// (a backoff longer than the time left is cut short for one last try; a
// Retry-After longer than that ends the retries). Each pause is announced through `report` as one
// line. A transient failure in the answer means the deadline stopped it.
template <typename T>
Attempt<T> with_retries(const Timing& timing, std::chrono::steady_clock::time_point deadline,
                        const std::function<Attempt<T>()>& attempt,
                        const std::function<void(const std::string&)>& report);

// The line that announces a pause.
[[nodiscard]] std::string retry_line(const std::string& failure_text, std::chrono::milliseconds delay);

template <typename T>
Attempt<T> with_retries(const Timing& timing, std::chrono::steady_clock::time_point deadline,
                        const std::function<Attempt<T>()>& attempt,
                        const std::function<void(const std::string&)>& report) {
  for (int consecutive = 1;; ++consecutive) {
    Attempt<T> outcome = attempt();
    if (outcome || outcome.error().fault.kind == FaultKind::Permanent) return outcome;
    auto delay = retry_delay(consecutive, outcome.error().fault, timing.random_unit());
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - timing.now());
    if (delay > remaining) {
      // A last try at the deadline, unless the service asked for more time
      // than is left.
      if (outcome.error().fault.retry_after || remaining <= std::chrono::milliseconds::zero()) return outcome;
      delay = remaining;
    }
    report(retry_line(outcome.error().text, delay));
    timing.pause(delay);
  }
}

}  // namespace tollimerra
