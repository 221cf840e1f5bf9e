#include "lib.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "app/composition_root.hpp"
#include "app/serve_application.hpp"
#include "app/window_start.hpp"
#include "cli/call.hpp"
#include "commands/command_table.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"

namespace tollimerra {
namespace {

constexpr const char* usage_text =
    "usage:\n"
    "  tollimerra                      open the application window\n"
    "  tollimerra call COMMAND [ARGS]  run one command of the command table\n"
    "  tollimerra serve [--port N]     serve the UI to a browser on 127.0.0.1\n"
    "  tollimerra --version | --help\n";

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return start_window_program();
  const std::string& verb = arguments.front();
  if (verb == "--version") {
    std::cout << "Tollimerra " << TOLLIMERRA_VERSION << '\n';
    return 0;
  }
  if (verb == "--help" || verb == "-h") {
    std::cout << usage_text;
    return 0;
  }
  if (verb == "call") {
    ThreadPerTaskRunner runner;
    CommandRegistry registry(make_command_table(compose_services()), runner);
    std::vector<std::string> call_arguments(arguments.begin() + 1, arguments.end());
    return static_cast<int>(run_call(registry, call_arguments, std::cin, std::cout, std::cerr));
  }
  if (verb == "serve") {
    std::vector<std::string> serve_arguments(arguments.begin() + 1, arguments.end());
    return run_serve_application(serve_arguments, make_command_table(compose_services()));
  }
  std::cerr << "tollimerra: unknown command line\n" << usage_text;
  return 2;
}

}  // namespace tollimerra
