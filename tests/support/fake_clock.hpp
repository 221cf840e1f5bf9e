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

  // A monotonic clock that reads this clock and pauses through it.
  static MonotonicClock install(const std::shared_ptr<FakeClock>& clock) {
    return MonotonicClock{
        .now = [clock] { return clock->now(); },
        .pause = [clock](std::chrono::milliseconds duration) { clock->pause(duration); },
    };
  }

 private:
  mutable std::mutex mutex_;
  // Far from zero, so that nothing can pass by treating a duration as a time.
  time_point now_ = time_point(std::chrono::hours(1000));
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void(std::size_t)> on_pause_;
};

}  // namespace tollimerra::testing
