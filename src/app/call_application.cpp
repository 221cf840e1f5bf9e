/*
 * Puts the command table, a thread-per-task runner and the process's standard streams together for
 * a single call.
 */
#include "app/call_application.hpp"

#include <iostream>

#include "cli/call.hpp"
#include "commands/command_table.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"

namespace tollimerra {

int run_call_application(const std::vector<std::string>& call_arguments, const CommandServices& services) {
  // The registry is given this runner, so it is declared first and destroyed last.
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(services), runner);
  return static_cast<int>(run_call(registry, call_arguments, std::cin, std::cout, std::cerr));
}

}  // namespace tollimerra
