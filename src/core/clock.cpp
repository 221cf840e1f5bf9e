/*
 * Makes the clock that reads real time, really sleeps, and draws random numbers from one generator
 * seeded when the clock is made.
 */
#include "core/clock.hpp"

#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace tollimerra {

Clock system_clock() {
  // Held through a shared pointer because std::function needs a copyable callable and a mutex
  // cannot be copied. Copies of the clock thus draw from the same engine.
  struct Chance {
    std::mutex mutex;
    std::minstd_rand engine{std::random_device{}()};
  };
  auto chance = std::make_shared<Chance>();
  return Clock{
      .now = [] { return std::chrono::steady_clock::now(); },
      .wall_now = [] { return std::chrono::system_clock::now(); },
      .pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      .random_unit =
          [chance] {
            // Upload parts retry from several threads at once.
            std::scoped_lock lock(chance->mutex);
            return std::uniform_real_distribution<double>(0.0, 1.0)(chance->engine);
          },
  };
}

}  // namespace tollimerra
