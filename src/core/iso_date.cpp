/*
 * Reads an ISO 8601 date, with an optional time and zone, into a moment in UTC. Small helpers each
 * take one piece off the front of a shared view, so the parser works strictly from left to right
 * and the zone must use up what is left. Text that does not fit gives no value.
 */
#include "core/iso_date.hpp"

#include <cctype>

namespace tollimerra {
namespace {

// Reads exactly `digits` decimal digits at the front of `text`.
std::optional<int> take_number(std::string_view& text, std::size_t digits) {
  // The view is shortened only on success, so a failed read leaves the text where it was.
  if (text.size() < digits) return std::nullopt;
  int value = 0;
  for (std::size_t index = 0; index < digits; ++index) {
    if (std::isdigit(static_cast<unsigned char>(text[index])) == 0) return std::nullopt;
    value = value * 10 + (text[index] - '0');
  }
  text.remove_prefix(digits);
  return value;
}

bool take(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) return false;
  text.remove_prefix(1);
  return true;
}

// "Z", "+HH:MM", "-HH:MM", "+HHMM" or nothing: the offset from UTC.
std::optional<std::chrono::minutes> take_zone(std::string_view& text) {
  // A time without a zone is read as UTC.
  if (text.empty()) return std::chrono::minutes(0);
  if (take(text, 'Z') || take(text, 'z')) return text.empty() ? std::optional(std::chrono::minutes(0)) : std::nullopt;
  const char sign = text.front();
  if (sign != '+' && sign != '-') return std::nullopt;
  text.remove_prefix(1);
  const auto hours = take_number(text, 2);
  (void)take(text, ':');
  const auto minutes = take_number(text, 2);
  if (!hours || !minutes || !text.empty() || *hours > 23 || *minutes > 59) return std::nullopt;
  const std::chrono::minutes offset(*hours * 60 + *minutes);
  return sign == '+' ? offset : -offset;
}

}  // namespace

std::optional<Moment> parse_iso8601(std::string_view text) {
  const auto year = take_number(text, 4);
  if (!year || !take(text, '-')) return std::nullopt;
  const auto month = take_number(text, 2);
  if (!month || !take(text, '-')) return std::nullopt;
  const auto day = take_number(text, 2);
  if (!day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses dates that do not exist, such as month 13 or 30 February.
  if (!date.ok()) return std::nullopt;
  const Moment midnight = std::chrono::sys_days(date);
  // A date alone means midnight UTC; a zone directly after the date is refused below.
  if (text.empty()) return midnight;

  if (!take(text, 'T') && !take(text, 't') && !take(text, ' ')) return std::nullopt;
  const auto hours = take_number(text, 2);
  if (!hours || !take(text, ':')) return std::nullopt;
  const auto minutes = take_number(text, 2);
  if (!minutes) return std::nullopt;
  int seconds = 0;
  int milliseconds = 0;
  // Seconds may be left out, so "12:30Z" is a complete time.
  if (take(text, ':')) {
    const auto whole = take_number(text, 2);
    if (!whole) return std::nullopt;
    seconds = *whole;
    if (take(text, '.') || take(text, ',')) {
      std::size_t digits = 0;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
        // Digits after the third are checked and skipped, which cuts the fraction off without
        // rounding: ".1239" gives 123.
        if (digits < 3) milliseconds = milliseconds * 10 + (text[digits] - '0');
        ++digits;
      }
      if (digits == 0) return std::nullopt;
      // Scales short fractions up to milliseconds: ".5" reads as 5 and becomes 500.
      for (std::size_t place = digits; place < 3; ++place) milliseconds *= 10;
      text.remove_prefix(digits);
    }
  }
  // Hour 24 and the leap second 60 are refused too.
  if (*hours > 23 || *minutes > 59 || seconds > 59) return std::nullopt;
  const auto zone = take_zone(text);
  if (!zone) return std::nullopt;
  // The offset is subtracted because local time is ahead of UTC when it is positive: 12:00+02:00
  // becomes 10:00 UTC. The result may fall on the day before or after.
  return midnight + std::chrono::hours(*hours) + std::chrono::minutes(*minutes) + std::chrono::seconds(seconds) +
         std::chrono::milliseconds(milliseconds) - *zone;
}

}  // namespace tollimerra
