#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/clock.hpp"

namespace tollimerra::testing {

// A monotonic clock that moves only when told to, and a pause that records
// what it was asked to wait and moves the clock by that much instead of
// sleeping, so polling limits are reached without waiting.
class FakeClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  [[nodiscard]] time_point now() const {
    std::scoped_lock lock(mutex_);
    return now_;
  }
  void advance(std::chrono::steady_clock::duration elapsed) {
    std::scoped_lock lock(mutex_);
    now_ += elapsed;
  }
  void pause(std::chrono::milliseconds duration) {
    std::function<void(std::size_t)> hook;
    std::size_t count = 0;
    {
      std::scoped_lock lock(mutex_);
      pauses_.push_back(duration);
      now_ += duration;
      count = pauses_.size();
      hook = on_pause_;
    }
    if (hook) hook(count);
  }
  [[nodiscard]] std::vector<std::chrono::milliseconds> pauses() const {
    std::scoped_lock lock(mutex_);
    return pauses_;
  }
  // Called after each pause with the number of pauses so far.
  void on_pause(std::function<void(std::size_t)> hook) {
    std::scoped_lock lock(mutex_);
    on_pause_ = std::move(hook);
  }

  // The wall time moves with the monotonic time, from `wall_start`.
  [[nodiscard]] std::chrono::system_clock::time_point wall_now() const {
    std::scoped_lock lock(mutex_);
    return wall_start + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - start_);
  }

  // The program's clock on this one: its times, its pauses, and `chance` for
  // every draw of jitter.
  static Clock install(const std::shared_ptr<FakeClock>& clock, double chance = 0.5) {
    return Clock{
        .now = [clock] { return clock->now(); },
        .wall_now = [clock] { return clock->wall_now(); },
        .pause = [clock](std::chrono::milliseconds duration) { clock->pause(duration); },
        .random_unit = [chance] { return chance; },
    };
  }

  // 2026-03-01 12:00:00 UTC, the wall time when the clock starts.
  static constexpr std::chrono::system_clock::time_point wall_start{std::chrono::seconds(1'772'366'400)};

 private:
  mutable std::mutex mutex_;
  // Far from zero, so that nothing can pass by treating a duration as a time.
  static constexpr time_point start_ = time_point(std::chrono::hours(1000));
  time_point now_ = start_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void(std::size_t)> on_pause_;
};

}  // namespace tollimerra::testing
