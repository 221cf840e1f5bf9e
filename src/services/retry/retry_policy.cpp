/*
 * Decides whether a failed request is worth repeating and how long to pause first. is_passing
 * sorts failures into those that may clear and those that will not, and retry_delay combines a
 * growing random backoff with the wait that requested_wait reads from the answer. Time and
 * randomness come from the caller's Clock, so nothing here sleeps or keeps state; the retry loops
 * in the header do the pausing.
 */
#include "services/retry/retry_policy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "core/duration.hpp"

namespace tollimerra::retry {
namespace {

constexpr std::chrono::milliseconds first_backoff{2000};
constexpr std::chrono::milliseconds longest_backoff{60'000};
// A Retry-After beyond this is not waited for as asked; the time limit ends
// the wait first in any case.
constexpr std::chrono::milliseconds longest_retry_after{std::chrono::hours(24)};

// The result is a view into the caller's text, so it is valid only as long as that text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// An IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT", the form HTTP sends.
std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text) {
  std::tm parts{};
  const std::string copy(text);
  // GMT is matched as literal text and sets no zone, which is why timegm, not mktime, converts the
  // fields. The end pointer must reach the terminator, so trailing text rejects the date.
  const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const std::time_t seconds = timegm(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

bool passing_status(std::uint16_t status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

}  // namespace

bool is_passing(const Error& error) {
  switch (error.kind) {
    case ErrorKind::Timeout:
    case ErrorKind::Connection:
      return true;
    case ErrorKind::HttpStatus:
      return passing_status(error.http_status);
    case ErrorKind::Failed:
    case ErrorKind::Tls:
    case ErrorKind::Protocol:
    case ErrorKind::TooLarge:
    case ErrorKind::Malformed:
    case ErrorKind::FileSystem:
    case ErrorKind::Usage:
    case ErrorKind::NotFound:
    case ErrorKind::Refused:
    case ErrorKind::Unsupported:
    case ErrorKind::Unavailable:
    case ErrorKind::Stopped:
      return false;
  }
  // The switch has no default, so a compiler can warn when a new kind is not sorted; this line
  // covers values outside the enumerators.
  return false;
}

std::optional<std::chrono::milliseconds> parse_retry_after(std::string_view value,
                                                           std::chrono::system_clock::time_point wall_now) {
  value = trimmed(value);
  if (value.empty()) return std::nullopt;
  if (std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t seconds = 0;
    for (char digit : value) {
      seconds = seconds * 10 + (digit - '0');
      // Checking after each digit keeps the sum far from overflow however long the text is:
      // "86400" is kept as 24 hours, "86401" and longer numbers return the cap.
      if (seconds > longest_retry_after.count() / 1000) return longest_retry_after;
    }
    return std::chrono::milliseconds(seconds * 1000);
  }
  auto date = parse_http_date(value);
  if (!date || *date <= wall_now) return std::nullopt;
  // Rounding up keeps the wait from ending a fraction before the date.
  return std::min(std::chrono::ceil<std::chrono::milliseconds>(*date - wall_now), longest_retry_after);
}

std::optional<std::chrono::milliseconds> requested_wait(const Error& error, const Clock& clock) {
  if (error.kind != ErrorKind::HttpStatus || error.retry_after.empty() || !passing_status(error.http_status)) {
    return std::nullopt;
  }
  return parse_retry_after(error.retry_after, clock.wall_now());
}

std::chrono::milliseconds retry_delay(int consecutive_failures, const Error& error, const Clock& clock) {
  // The clamp keeps the shift in range for any count. One failure gives 2 s, five give 32 s, and
  // six would give 64 s, cut to 60 s.
  const int doublings = std::clamp(consecutive_failures - 1, 0, 10);
  const auto ceiling = std::min(first_backoff * (1 << doublings), longest_backoff);
  // Half fixed, half drawn: never hammering, never all jobs in step.
  const double share = 0.5 + 0.5 * std::clamp(clock.random_unit(), 0.0, 1.0);
  // After a third failure the ceiling is 8000 ms; a draw of 0.5 makes the share 0.75 and the
  // backoff 6000 ms.
  const auto backoff = std::chrono::milliseconds(std::llround(static_cast<double>(ceiling.count()) * share));
  if (auto asked = requested_wait(error, clock)) return std::max(backoff, *asked);
  return backoff;
}

std::string retry_line(const std::string& failure_text, std::chrono::milliseconds delay) {
  // Rounded up and at least one second, so 1500 ms is announced as two seconds and a tiny delay
  // never as zero.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay);
  return failure_text + " (trying again in " + describe_duration(std::max(seconds, std::chrono::seconds(1))) + ")";
}

}  // namespace tollimerra::retry
