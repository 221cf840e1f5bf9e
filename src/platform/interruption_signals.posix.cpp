#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/interruption_signals.hpp"

namespace tollimerra {
namespace {

sigset_t interruption_set() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGINT);
  ::sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

struct InterruptionSignals::Watch {
  sigset_t previous_mask{};
  std::atomic<bool> stopping{false};
  std::thread thread;
};

InterruptionSignals::InterruptionSignals(std::function<void(int signal)> on_signal)
    : watch_(std::make_unique<Watch>()) {
  const sigset_t set = interruption_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &watch_->previous_mask);
  watch_->thread = std::thread([watch = watch_.get(), on_signal = std::move(on_signal)] {
    const sigset_t waited = interruption_set();
    for (;;) {
      int signal = 0;
      if (::sigwait(&waited, &signal) != 0) continue;
      if (watch->stopping) return;
      on_signal(signal);
      return;
    }
  });
}

InterruptionSignals::~InterruptionSignals() {
  // The thread's own wake-up call: a signal sent to it alone, which it
  // tells apart from a real one by the flag set first.
  watch_->stopping = true;
  // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread): blocked there and taken by sigwait, it ends nothing
  ::pthread_kill(watch_->thread.native_handle(), SIGTERM);
  watch_->thread.join();
  ::pthread_sigmask(SIG_SETMASK, &watch_->previous_mask, nullptr);
}

int InterruptionSignals::exit_status_for(int signal) { return 128 + signal; }

void InterruptionSignals::exit_for(int signal) { std::_Exit(exit_status_for(signal)); }

}  // namespace tollimerra
