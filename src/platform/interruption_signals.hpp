#pragma once

#include <functional>
#include <memory>

namespace tollimerra {

// Takes SIGINT and SIGTERM away from their default action for as long as it
// lives: they are blocked in the thread that makes it (and so in every
// thread started after it, which inherit the mask; child processes start
// with nothing blocked) and are waited for on a thread of its own, where
// the first one to arrive is handed to `on_signal`. That runs as ordinary
// code, not in a signal handler, so it may take locks, remove files or send
// a request; it is expected to end the process. Make it before any other
// thread starts. Destroying the watcher stops its thread and restores the
// signal mask the thread had, so a signal still pending then takes its
// default action.
class InterruptionSignals {
 public:
  explicit InterruptionSignals(std::function<void(int signal)> on_signal);
  InterruptionSignals(const InterruptionSignals&) = delete;
  InterruptionSignals& operator=(const InterruptionSignals&) = delete;
  InterruptionSignals(InterruptionSignals&&) = delete;
  InterruptionSignals& operator=(InterruptionSignals&&) = delete;
  ~InterruptionSignals();

  // The exit status a process ended by `signal` reports by convention:
  // 128 plus the signal's number (130 for SIGINT, 143 for SIGTERM).
  [[nodiscard]] static int exit_status_for(int signal);

  // Ends the process at once with that status: no destructors, no flushing
  // of standard streams that other threads may be writing to.
  [[noreturn]] static void exit_for(int signal);

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace tollimerra
