#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tollimerra {

// A time limit as the command line writes it: "90s", "15m", "2h" or plain
// seconds ("600"). Zero, signs, fractions, blanks and other units are refused
// with a text that names the value.
[[nodiscard]] Result<std::chrono::seconds> parse_duration(std::string_view text);

// The same duration as a person reads it: "1h 5m", "15m", "42s".
[[nodiscard]] std::string describe_duration(std::chrono::seconds duration);

}  // namespace tollimerra
