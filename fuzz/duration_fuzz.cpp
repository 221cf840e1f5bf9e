// The command line's duration parser and its description of what it reads.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/duration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto duration = parse_duration(text);
  if (!duration) {
    // A refusal names the value it refuses.
    if (duration.error().text.find(text) == std::string::npos) __builtin_trap();
    return 0;
  }
  // Only positive durations of at most a year are ever answered.
  constexpr std::int64_t year = std::int64_t{366} * 24 * 3600;
  if (duration->count() <= 0 || duration->count() > year) __builtin_trap();
  if (describe_duration(*duration).empty()) __builtin_trap();
  return 0;
}
