#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/result.hpp"

namespace tollimerra {

// What must be undone when the process is interrupted (SIGINT, SIGTERM) in
// the middle of a piece of work: a temporary archive to remove, an upload in
// parts to abort. Work registers an action for as long as it holds such a
// thing; the process's interruption handler runs whatever is registered at
// that moment, once, before the process ends. Safe to use from any thread.
class InterruptionCleanup {
 public:
  // Keeps one action registered for as long as it lives. Destroying it
  // while the action runs waits until the action has finished, so an action
  // may use what its owner holds.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class InterruptionCleanup;
    Registration(std::shared_ptr<InterruptionCleanup> owner, std::uint64_t key) : owner_(std::move(owner)), key_(key) {}
    void release();

    std::shared_ptr<InterruptionCleanup> owner_;
    std::uint64_t key_ = 0;
  };

  // Registers `action`. Once the clean-up has run, an action registered
  // afterwards runs at once, here: the process is about to end and nothing
  // else would undo it.
  [[nodiscard]] static Registration on_interruption(const std::shared_ptr<InterruptionCleanup>& cleanup,
                                                    std::function<void()> action);
  // Runs `create`, which makes a file and answers where, and registers the
  // removal of that file (if it is still there then) in the same step as far
  // as an interruption goes: the clean-up finds either no file yet or its
  // removal registered, never a file that nobody would remove. Once the
  // clean-up has run, `create` is not called: the process is about to end.
  [[nodiscard]] static Result<std::pair<std::filesystem::path, Registration>> create_removed_on_interruption(
      const std::shared_ptr<InterruptionCleanup>& cleanup,
      const std::function<Result<std::filesystem::path>()>& create);

  // Runs every registered action, the newest first, and from then on runs
  // new ones at once. Only the first call does anything.
  void run_registered();

 private:
  void forget(std::uint64_t key);

  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> actions_;
  std::uint64_t next_key_ = 0;
  bool ran_ = false;
};

}  // namespace tollimerra
