#include "app/verb_application.hpp"

#include <iostream>

#include "app/service_verb_backend.hpp"
#include "cli/progress_renderer.hpp"
#include "cli/verbs.hpp"
#include "commands/command_table.hpp"
#include "core/task_runner.hpp"

namespace tollimerra {

int run_verb_application(const VerbRequest& request, CommandServices services) {
  // Archiving, hashing and uploading are shown on standard error.
  services.progress = stderr_progress_renderer(services.clock.now);
  ThreadPerTaskRunner runner;
  CommandRegistry registry(make_command_table(services), runner);
  const Clock clock = services.clock;
  ServiceVerbBackend backend(std::move(services), registry);
  return static_cast<int>(run_verb(request, backend, clock, VerbStreams{std::cin, std::cout, std::cerr}));
}

}  // namespace tollimerra
