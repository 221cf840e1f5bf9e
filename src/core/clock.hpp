#pragma once

#include <chrono>
#include <functional>

namespace tollimerra {

// The monotonic clock that durations and polling limits are read from, and
// the pause between two polls. The application reads the steady clock and
// sleeps; tests move a clock of their own instead of waiting.
struct MonotonicClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> pause;
};

}  // namespace tollimerra
