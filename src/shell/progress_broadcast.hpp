#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/progress.hpp"

namespace tollimerra {

// Hands every progress event, as its JSON text, to each listener that is
// subscribed when it is published (the browser pages of `tollimerra serve`).
// A listener that falls far behind loses its oldest events rather than
// making the publishing command wait or memory grow.
class ProgressBroadcast final : public ProgressSink {
 public:
  static constexpr std::size_t backlog_limit = 1024;

  class Subscription;

  void publish(const ProgressEvent& event) override;
  [[nodiscard]] std::shared_ptr<Subscription> subscribe();

 private:
  std::mutex mutex_;
  std::list<std::weak_ptr<Subscription>> listeners_;
};

// One listener's queue of event texts.
class ProgressBroadcast::Subscription {
 public:
  // The next event text, or nothing when `wait` passed without one.
  [[nodiscard]] std::optional<std::string> next(std::chrono::milliseconds wait);

 private:
  friend class ProgressBroadcast;
  void push(const std::string& text);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> queue_;
};

}  // namespace tollimerra
