#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tollimerra {

// Runs command bodies off the caller's thread.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// A body may wait for a long time (a workflow polls for up to an hour), so
// every task gets a thread of its own instead of a slot in a bounded pool:
// one waiting command never delays another. Destroying the runner waits for
// the tasks still running; a process that must end at once (the window
// closing) exits without destroying it.
class ThreadPerTaskRunner final : public TaskRunner {
 public:
  ThreadPerTaskRunner() = default;
  ThreadPerTaskRunner(const ThreadPerTaskRunner&) = delete;
  ThreadPerTaskRunner& operator=(const ThreadPerTaskRunner&) = delete;
  ~ThreadPerTaskRunner() override;

  void spawn(std::function<void()> task) override;

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };
  std::mutex mutex_;
  std::vector<Task> tasks_;
};

}  // namespace tollimerra
