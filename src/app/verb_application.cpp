#include "app/verb_application.hpp"

#include <iostream>

#include "app/service_verb_backend.hpp"
#include "cli/verbs.hpp"
#include "commands/command_table.hpp"
#include "core/task_runner.hpp"

namespace tollimerra {

int run_verb_application(const VerbRequest& request, CommandServices services) {
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(services), runner);
  ServiceVerbBackend backend(std::move(services), registry);
  const Timing timing = Timing::system();
  return static_cast<int>(run_verb(request, backend, timing, VerbStreams{std::cin, std::cout, std::cerr}));
}

}  // namespace tollimerra
