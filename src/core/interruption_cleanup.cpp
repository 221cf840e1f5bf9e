/*
 * Keeps a table of undo actions that an interruption runs once, newest first. Registering stores
 * an action under a fresh key and returns a handle, and the handle's destruction removes the entry
 * again. One mutex guards the table, the key counter and the flag that says the clean-up has run,
 * which decides whether a new action is stored or run on the spot.
 */
#include "core/interruption_cleanup.hpp"

#include <ranges>
#include <system_error>
#include <utility>

namespace tollimerra {
namespace {

std::function<void()> removal_of(std::filesystem::path file) {
  return [file = std::move(file)] {
    // The error code overload keeps a failed removal from throwing, so the remaining actions still
    // run.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  };
}

}  // namespace

// Moving empties the other handle's owner_, so its destructor does not forget the action that now
// belongs here.
InterruptionCleanup::Registration::Registration(Registration&& other) noexcept
    : owner_(std::move(other.owner_)), key_(other.key_) {}

InterruptionCleanup::Registration& InterruptionCleanup::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The action held so far must be forgotten before its key is overwritten, or its entry would
    // stay registered with no handle to remove it.
    release();
    owner_ = std::move(other.owner_);
    key_ = other.key_;
  }
  return *this;
}

InterruptionCleanup::Registration::~Registration() { release(); }

void InterruptionCleanup::Registration::release() {
  if (owner_) owner_->forget(key_);
  owner_.reset();
}

InterruptionCleanup::Registration InterruptionCleanup::on_interruption(
    const std::shared_ptr<InterruptionCleanup>& cleanup, std::function<void()> action) {
  if (!cleanup) return {};
  std::lock_guard lock(cleanup->mutex_);
  if (cleanup->ran_) {
    action();
    return {};
  }
  const std::uint64_t key = cleanup->next_key_++;
  cleanup->actions_.emplace(key, std::move(action));
  return Registration(cleanup, key);
}

Result<std::pair<std::filesystem::path, InterruptionCleanup::Registration>>
InterruptionCleanup::create_removed_on_interruption(const std::shared_ptr<InterruptionCleanup>& cleanup,
                                                    const std::function<Result<std::filesystem::path>()>& create) {
  if (!cleanup) {
    auto made = create();
    if (!made) return failure(made.error());
    return std::pair{std::move(*made), Registration{}};
  }
  // Held while the file is made: run_registered() waits for it.
  std::lock_guard lock(cleanup->mutex_);
  if (cleanup->ran_) return failure("Interrupted");
  auto made = create();
  if (!made) return failure(made.error());
  const std::uint64_t key = cleanup->next_key_++;
  // The removal takes its own copy of the path, because the next line moves the original out.
  cleanup->actions_.emplace(key, removal_of(*made));
  return std::pair{std::move(*made), Registration(cleanup, key)};
}

void InterruptionCleanup::run_registered() {
  // The lock is held while the actions run: work that finishes meanwhile
  // waits in forget() rather than freeing what an action still uses.
  std::lock_guard lock(mutex_);
  if (ran_) return;
  ran_ = true;
  // Keys only grow and the map is sorted by key, so walking it backwards runs the newest first. An
  // action must not register or release anything on this same object, since the mutex is already
  // held and is not recursive.
  for (auto& action : actions_ | std::views::values | std::views::reverse) action();
  actions_.clear();
}

void InterruptionCleanup::forget(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  // After the clean-up the table is empty, and erasing a missing key does nothing.
  actions_.erase(key);
}

}  // namespace tollimerra
