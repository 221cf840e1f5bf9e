#include "app/window_application.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/unfinished_submissions.hpp"
#include "commands/command_table.hpp"
#include "core/progress.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "window/window.hpp"

namespace tollimerra {
namespace {

ApplicationConfig application_config() {
  return ApplicationConfig{
      .product_name = "Tollimerra",
      .version = TOLLIMERRA_VERSION,
      // The same id names the desktop entry and the metainfo, so that the
      // desktop shows the window under the entry's name and icon.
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

// Hands every progress event to the page in the window.
class WindowProgressSink final : public ProgressSink {
 public:
  explicit WindowProgressSink(WindowShell& shell) : shell_(shell) {}
  void publish(const ProgressEvent& event) override { shell_.deliver_progress(to_json(event)); }

 private:
  WindowShell& shell_;
};

}  // namespace

int run_window_application(CommandServices services, const std::vector<std::string>& opened_files) {
  // Command bodies and blocking shell services run here. It is never
  // destroyed: the process ends without waiting for what still runs.
  ThreadPerTaskRunner runner;

  // Nothing else happens before the window is up: no keychain, no network.
  auto shell = make_window_shell(application_config(), runner);
  shell->register_service(ShellService::Opener);
  shell->register_service(ShellService::FileDialog);
  shell->register_service(ShellService::Notifications);
  services.progress = std::make_shared<WindowProgressSink>(*shell);
  CommandRegistry registry(make_command_table(services), runner);
  shell->install_dispatcher(registry);
  if (auto built = shell->build(main_window()); !built) {
    std::cerr << "tollimerra: the window could not start: " << built.error() << '\n';
    return 1;
  }
  // Uploads an earlier process left unfinished go on behind the window; the
  // page follows those submissions through the history. Only the local
  // store is read when there are none.
  runner.spawn([services] {
    for (const auto& report : finish_unfinished_uploads(services)) std::cerr << "tollimerra: " << report << '\n';
  });
  const int status = shell->run(opened_files);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tollimerra
