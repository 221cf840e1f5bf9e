#include "app/window_application.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "window/window.hpp"

namespace tollimerra {
namespace {

ApplicationConfig application_config() {
  return ApplicationConfig{
      .product_name = "Tollimerra",
      .version = TOLLIMERRA_VERSION,
      .application_id = "com.tollimerra.desktop",
  };
}

WindowSpec main_window() {
  return WindowSpec{
      .label = "main",
      .title = "Tollimerra",
      .width = 1100,
      .height = 750,
      .minimum_width = 800,
      .minimum_height = 600,
      .document = "index.html",
  };
}

}  // namespace

int run_window_application(std::vector<Command> commands) {
  // Command bodies and blocking shell services run here. It is never
  // destroyed: the process ends without waiting for what still runs.
  ThreadPerTaskRunner runner;

  // Nothing else happens at start-up: no keychain, no network.
  auto shell = make_window_shell(application_config(), runner);
  shell->register_service(ShellService::Opener);
  shell->register_service(ShellService::FileDialog);
  shell->register_service(ShellService::Notifications);
  CommandRegistry registry(std::move(commands), runner);
  shell->install_dispatcher(registry);
  if (auto built = shell->build(main_window()); !built) {
    std::cerr << "tollimerra: the window could not start: " << built.error() << '\n';
    return 1;
  }
  const int status = shell->run();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tollimerra
