#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry.hpp"
#include "shell/shell_services.hpp"

namespace tollimerra {

// Runs a function on the main thread, later.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// Answers one page request with the JSON text of its reply, exactly once,
// on the main thread.
using PageReply = std::function<void(std::string)>;

// Routes the page's requests: commands to the registry (whose bodies run on
// the task runner; their answers are carried back to the main thread) and
// service calls to the services the shell registered. It holds no mutable
// state, so any number of requests may be in flight.
class ShellDispatcher {
 public:
  ShellDispatcher(const CommandRegistry& registry, ShellServices& services, std::vector<ShellService> granted,
                  MainThreadPoster post_to_main);

  // Called on the main thread with the text of one request.
  void handle(std::string_view message, PageReply reply) const;

 private:
  [[nodiscard]] bool grants(ShellService service) const;
  void call_service(const ShellRequest& request, PageReply reply) const;

  const CommandRegistry& registry_;
  ShellServices& services_;
  std::vector<ShellService> granted_;
  MainThreadPoster post_to_main_;
};

}  // namespace tollimerra
