#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/registry.hpp"
#include "core/result.hpp"
#include "core/task_runner.hpp"
#include "shell/shell_services.hpp"

namespace tollimerra {

// The application's built-in configuration.
struct ApplicationConfig {
  std::string product_name;
  std::string version;
  std::string application_id;
};

// The one window and the document it shows.
struct WindowSpec {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int minimum_width = 0;
  int minimum_height = 0;
  std::string document;  // a path of the embedded UI bundle
};

// The native application around the web view. The application drives it in
// a fixed order: register the services the page may use, install the
// dispatcher of commands, build the window, run the event loop.
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Grants a service to the page; calls of services not registered are
  // refused.
  virtual void register_service(ShellService service) = 0;
  // Commands the page invokes go to this registry, which must outlive the
  // shell.
  virtual void install_dispatcher(const CommandRegistry& registry) = 0;
  // Creates the shell runtime and the window; fails when there is no display
  // to show it on.
  [[nodiscard]] virtual Status build(const WindowSpec& window) = 0;
  // Runs the event loop on the calling (main) thread until the window
  // closes; answers the exit status. `opened_files` (paths or file://
  // addresses) are handed to the page to choose on the Notarize screen,
  // or, when another process owns the window, sent to that one, and this
  // loop ends at once.
  [[nodiscard]] virtual int run(const std::vector<std::string>& opened_files) = 0;
  // Dispatches the "tollimerra:progress" event with this detail on the
  // page's window object. Callable from any thread once the window is
  // built; before that, and after it closed, the event is dropped.
  virtual void deliver_progress(const Json& event) = 0;
};

// The window shell of the build: GTK 4 with WebKitGTK (src/window/*.gtk.cpp),
// the one back end written. Another platform's window would go behind the
// same interface. Blocking service work runs on `runner`.
[[nodiscard]] std::unique_ptr<WindowShell> make_window_shell(const ApplicationConfig& config, TaskRunner& runner);

}  // namespace tollimerra
