/*
 * Supplies the real clocks, a real sleep and random numbers from an engine seeded once per call.
 */
#include "cli/timing.hpp"

#include <memory>
#include <random>
#include <thread>

namespace tollimerra {

Timing Timing::system() {
  // Shared ownership lets copies of random_unit draw from one sequence instead of repeating it.
  auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
  return Timing{
      .now = [] { return std::chrono::steady_clock::now(); },
      .pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      .random_unit = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); },
      .wall_now = [] { return std::chrono::system_clock::now(); },
  };
}

}  // namespace tollimerra
