#pragma once

#include <chrono>
#include <functional>

namespace tollimerra {

// The program's one clock: the monotonic time that durations, limits and
// polls are measured in, the wall time that requests are signed for and
// that a Retry-After date is read against, the pause between two tries, and
// the chance that spreads retries apart. The composition root makes the
// system's; tests pass a fake whose pause moves its time on instead of
// sleeping.
struct Clock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::chrono::system_clock::time_point()> wall_now;
  std::function<void(std::chrono::milliseconds)> pause;
  // A number in [0, 1), for the jitter that keeps many CI jobs from asking
  // the service in step.
  std::function<double()> random_unit;
};

// The system's clocks, sleeping for pauses and drawing jitter at random.
[[nodiscard]] Clock system_clock();

}  // namespace tollimerra
