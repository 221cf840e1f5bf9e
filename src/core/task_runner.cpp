#include "core/task_runner.hpp"

namespace tollimerra {

ThreadPerTaskRunner::~ThreadPerTaskRunner() {
  std::vector<Task> running;
  {
    std::scoped_lock lock(mutex_);
    running.swap(tasks_);
  }
  running.clear();  // joins every thread
}

void ThreadPerTaskRunner::spawn(std::function<void()> task) {
  std::scoped_lock lock(mutex_);
  // Finished threads are joined here so that a long-lived runner does not
  // collect them without bound.
  std::erase_if(tasks_, [](const Task& entry) { return entry.finished->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{finished, std::jthread([task = std::move(task), finished]() {
                          task();
                          finished->store(true);
                        })});
}

}  // namespace tollimerra
