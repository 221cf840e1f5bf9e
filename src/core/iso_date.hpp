#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tollimerra {

// A moment written in ISO 8601 as people and the notary service write it:
// a date alone ("2026-12-18", its midnight in UTC) or a date and a time
// ("2026-12-18T10:15", "2026-12-18T10:15:30", with fractions of a second,
// and "Z" or an offset such as "+02:00"; no zone means UTC), to the
// millisecond (further digits are dropped). Nothing for anything else, an
// impossible date or time among it.
using Moment = std::chrono::sys_time<std::chrono::milliseconds>;
[[nodiscard]] std::optional<Moment> parse_iso8601(std::string_view text);

}  // namespace tollimerra
