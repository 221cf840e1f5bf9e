/*
 * Turns each event into text once and copies it into every live subscription's queue, where next()
 * waits for it. Subscriptions are held weakly: a listener leaves by dropping its pointer, and the
 * next publish erases the entry. Publishing takes the broadcast's mutex before a subscription's,
 * an order that new code must keep.
 */
#include "shell/progress_broadcast.hpp"

namespace tollimerra {

void ProgressBroadcast::publish(const ProgressEvent& event) {
  // Invalid UTF-8 is replaced, since the default handler would throw.
  const std::string text = to_json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::scoped_lock lock(mutex_);
  for (auto listener = listeners_.begin(); listener != listeners_.end();) {
    if (auto subscription = listener->lock()) {
      subscription->push(text);
      ++listener;
    } else {
      listener = listeners_.erase(listener);
    }
  }
}

std::shared_ptr<ProgressBroadcast::Subscription> ProgressBroadcast::subscribe() {
  auto subscription = std::make_shared<Subscription>();
  const std::scoped_lock lock(mutex_);
  listeners_.push_back(subscription);
  return subscription;
}

void ProgressBroadcast::Subscription::push(const std::string& text) {
  {
    const std::scoped_lock lock(mutex_);
    if (queue_.size() >= backlog_limit) queue_.pop_front();
    queue_.push_back(text);
  }
  arrived_.notify_one();
}

std::optional<std::string> ProgressBroadcast::Subscription::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and texts queued before the wait began.
  if (!arrived_.wait_for(lock, wait, [this] { return !queue_.empty(); })) return std::nullopt;
  std::string text = std::move(queue_.front());
  queue_.pop_front();
  return text;
}

}  // namespace tollimerra
