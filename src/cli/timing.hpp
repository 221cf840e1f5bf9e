#pragma once

#include <chrono>
#include <functional>

namespace tollimerra {

// The clock, the pause and the chance that waits and retries are made of.
// The command line uses the system's; tests pass a fake clock whose pause
// moves time on instead of sleeping, and a fixed "random" number.
struct Timing {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> pause;
  // A number in [0, 1), for the jitter that keeps many CI jobs from asking
  // the service in step.
  std::function<double()> random_unit;
  // The wall clock, for a Retry-After given as a date.
  std::function<std::chrono::system_clock::time_point()> wall_now;

  [[nodiscard]] static Timing system();
};

}  // namespace tollimerra
