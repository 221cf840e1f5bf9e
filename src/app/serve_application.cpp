/*
 * Runs the local web server behind the browser UI. It reads the port, makes a session token, binds
 * to loopback and creates the upload area, and a failure in one of these ends the program before
 * the address is printed. Requests then go from the server to the router, which works with the
 * access check, the command registry, the progress broadcast and the upload area. Unfinished
 * uploads resume on a separate task meanwhile.
 */
#include "app/serve_application.hpp"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "app/unfinished_submissions.hpp"
#include "commands/command_table.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "platform/file_manager.hpp"
#include "platform/web_server.hpp"
#include "shell/progress_broadcast.hpp"
#include "shell/serve_access.hpp"
#include "shell/serve_router.hpp"
#include "shell/upload_area.hpp"

namespace tollimerra {
namespace {

constexpr const char* loopback = "127.0.0.1";

// No arguments give port 0, and "--port 8080" gives 8080; nullopt means the usage text should be
// shown.
std::optional<std::uint16_t> parse_port(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::uint16_t{0};
  if (arguments.size() != 2 || arguments[0] != "--port") return std::nullopt;
  const std::string& text = arguments[1];
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Both checks are needed: "65536" sets the range error, while "80x" parses as 80 and is refused
  // only because the end pointer stops before the x.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

}  // namespace

int run_serve_application(const std::vector<std::string>& arguments, CommandServices services) {
  auto requested_port = parse_port(arguments);
  if (!requested_port) {
    std::cerr << "usage: tollimerra serve [--port N]   (N from 0 to 65535; 0 picks a free port)\n";
    return 2;
  }
  auto token = make_session_token();
  if (!token) {
    std::cerr << "tollimerra serve: " << token.error() << '\n';
    return 1;
  }
  auto server = make_web_server();
  // Binding comes before the access check and the printed address, because both need the actual
  // port, which differs from the requested one when that was 0.
  auto port = server->bind(loopback, *requested_port);
  if (!port) {
    std::cerr << "tollimerra serve: " << port.error() << '\n';
    return 1;
  }

  // Files a page sends to be notarized; removed with the area when the
  // server ends, and by the interruption clean-up when it is stopped.
  auto uploads = UploadArea::create(services.packaging.temporary_directory);
  if (!uploads) {
    std::cerr << "tollimerra serve: " << uploads.error() << '\n';
    return 1;
  }
  InterruptionCleanup::Registration removal;
  if (services.packaging.interruption_cleanup) {
    // The action holds its own copy of the path, so it doesn't depend on the upload area object.
    removal =
        InterruptionCleanup::on_interruption(services.packaging.interruption_cleanup, [root = (*uploads)->root()] {
          // Errors are swallowed here, as the process is about to exit.
          std::error_code ignored;
          std::filesystem::remove_all(root, ignored);
        });
  }

  ThreadPerTaskRunner runner;
  // Every command's progress goes to the pages listening on /api/events.
  auto events = std::make_shared<ProgressBroadcast>();
  // This must be set before make_command_table receives the services, or the commands would be
  // built without the broadcast.
  services.progress = events;
  CommandRegistry registry(make_command_table(services), runner);
  ServeAccess access(*token, *port);
  ServeRouter router(registry, access, embedded_ui_assets(), reveal_in_file_manager, events, uploads->get());

  // The flush of std::endl shows the address at once, even when the output is a pipe; the server
  // then runs until it ends.
  std::cout << "Tollimerra serves its UI on " << loopback << " only. Open this address in a browser:\n"
            << "http://" << loopback << ':' << *port << "/?token=" << *token << std::endl;
  // Uploads an earlier process left unfinished go on while pages are
  // served; the pages follow those submissions through the history.
  runner.spawn([services] {
    for (const auto& report : finish_unfinished_uploads(services)) std::cerr << "tollimerra serve: " << report << '\n';
  });
  if (auto served = server->run([&router](const WebRequest& request) { return router.handle(request); }); !served) {
    std::cerr << "tollimerra serve: " << served.error() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace tollimerra
