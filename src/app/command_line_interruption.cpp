/*
 * Ties a program's clean-up registry to the interruption signals for as long as the program runs.
 */
#include "app/command_line_interruption.hpp"

#include "platform/interruption_signals.hpp"

namespace tollimerra {

int run_interruptible(const std::function<int(std::shared_ptr<InterruptionCleanup>)>& program) {
  auto cleanup = std::make_shared<InterruptionCleanup>();
  const InterruptionSignals signals([cleanup](int signal) {
    // Clean-up must come first: exit_for ends the process.
    cleanup->run_registered();
    InterruptionSignals::exit_for(signal);
  });
  return program(cleanup);
}

}  // namespace tollimerra
