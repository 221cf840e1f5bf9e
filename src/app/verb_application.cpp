#include "app/verb_application.hpp"

#include <iostream>
#include <string>

#include "app/service_verb_backend.hpp"
#include "cli/progress_renderer.hpp"
#include "cli/verbs.hpp"
#include "commands/command_table.hpp"
#include "core/task_runner.hpp"
#include "platform/terminal_echo.hpp"

namespace tollimerra {
namespace {

// Reads one line from the terminal on standard input with its echo off. An
// interruption while the user types puts the echo back before the process
// ends.
std::function<Result<std::string>(std::string_view)> terminal_reader(std::shared_ptr<InterruptionCleanup> cleanup) {
  if (!standard_input_is_terminal()) return {};
  return [cleanup = std::move(cleanup)](std::string_view prompt) -> Result<std::string> {
    auto echo_off = TerminalEchoOff::begin();
    if (!echo_off) return failure(echo_off.error());
    InterruptionCleanup::Registration restore_on_interruption;
    if (cleanup) {
      restore_on_interruption = InterruptionCleanup::on_interruption(cleanup, [&echo_off] { echo_off->restore(); });
    }
    std::cerr << prompt << std::flush;
    std::string line;
    line.reserve(1024);
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    restore_on_interruption = InterruptionCleanup::Registration();
    echo_off->restore();
    if (!read) return failure("standard input ended before a line was typed");
    return line;
  };
}

}  // namespace

int run_verb_application(const VerbRequest& request, CommandServices services) {
  // Archiving, hashing and uploading are shown on standard error, unless
  // --quiet asks for the results alone.
  if (!request.quiet) services.progress = stderr_progress_renderer(services.clock.now);
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(services), runner);
  const Clock clock = services.clock;
  const std::shared_ptr<InterruptionCleanup> interruption_cleanup = services.notary.interruption_cleanup;
  ServiceVerbBackend backend(std::move(services), registry);
  VerbStreams streams{std::cin, std::cout, std::cerr};
  streams.read_hidden_line = terminal_reader(interruption_cleanup);
  return static_cast<int>(run_verb(request, backend, clock, streams));
}

}  // namespace tollimerra
