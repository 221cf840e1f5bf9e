/*
 * Turns a written time limit into seconds and a number of seconds back into readable text. Parsing
 * splits off an optional unit, reads the remaining digits, and checks the range before it
 * multiplies.
 */
#include "core/duration.hpp"

#include <cstdint>

namespace tollimerra {
namespace {

// Long enough for any wait a person means, short enough that the clock
// arithmetic of a deadline can never overflow.
constexpr std::int64_t longest_seconds = std::int64_t{366} * 24 * 3600;

}  // namespace

Result<std::chrono::seconds> parse_duration(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  const auto refused = [&] {
    return failure("invalid duration " + quoted + ": write a whole number of seconds, or one followed by s, m or h");
  };
  if (text.empty()) return refused();

  std::int64_t unit_seconds = 1;
  std::string_view digits = text;
  switch (text.back()) {
    case 's':
      digits.remove_suffix(1);
      break;
    case 'm':
      unit_seconds = 60, digits.remove_suffix(1);
      break;
    case 'h':
      unit_seconds = 3600, digits.remove_suffix(1);
      break;
    default:
      break;
  }
  // A unit without a number, such as "h", ends up here.
  if (digits.empty()) return refused();

  std::int64_t count = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return refused();
    count = count * 10 + (digit - '0');
    // Checked after each digit, so count stays near 31,622,400 at most before the next
    // multiplication by ten and cannot overflow, however many digits follow.
    if (count > longest_seconds) return failure("invalid duration " + quoted + ": longer than a year");
  }
  if (count == 0) return failure("invalid duration " + quoted + ": must be longer than zero");
  // Dividing the limit avoids multiplying an unchecked count. For hours it is 31,622,400 / 3600 =
  // 8784, so "8784h" passes and "8785h" is refused.
  if (count > longest_seconds / unit_seconds) return failure("invalid duration " + quoted + ": longer than a year");
  return std::chrono::seconds(count * unit_seconds);
}

std::string describe_duration(std::chrono::seconds duration) {
  const std::int64_t total = duration.count();
  const std::int64_t hours = total / 3600;
  const std::int64_t minutes = total % 3600 / 60;
  const std::int64_t seconds = total % 60;
  std::string text;
  const auto add = [&](std::int64_t value, char unit) {
    if (!text.empty()) text += ' ';
    text += std::to_string(value) + unit;
  };
  if (hours > 0) add(hours, 'h');
  if (minutes > 0) add(minutes, 'm');
  // Parts that are zero are left out, so 3605 gives "1h 5s". A zero duration still needs some text
  // and gives "0s".
  if (seconds > 0 || text.empty()) add(seconds, 's');
  return text;
}

}  // namespace tollimerra
