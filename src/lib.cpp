#include "lib.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/serve_application.hpp"
#include "app/verb_application.hpp"
#include "app/window_application.hpp"
#include "cli/call.hpp"
#include "cli/verb_arguments.hpp"
#include "commands/command_table.hpp"
#include "core/context.hpp"
#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "services/environment_key.hpp"

namespace tollimerra {
namespace {

constexpr const char* usage_text =
    "usage:\n"
    "  tollimerra                      open the application window\n"
    "  tollimerra call COMMAND [ARGS]  run one command of the command table\n"
    "  tollimerra serve [--port N]     serve the UI to a browser on 127.0.0.1\n"
    "  tollimerra --version | --help\n";

CoreContext platform_context() {
  zip::PackagingTools packaging = zip::platform_packaging_tools();
  return CoreContext{
      .endpoints = endpoints_from_environment(),
      .credentials = std::make_shared<CredentialStore>(make_platform_secret_store()),
      .processes = packaging.processes,
      .packaging = std::move(packaging),
  };
}

// The process's services. A key named by the TOLLIMERRA_API_* variables is
// the active key of every command; naming only part of one is a usage error,
// answered with nothing after the message.
std::optional<CoreContext> context_for_process() {
  auto key = environment_key(process_environment());
  if (!key) {
    std::cerr << "tollimerra: " << key.error() << '\n' << usage_text;
    return std::nullopt;
  }
  CoreContext context = platform_context();
  if (*key) {
    if (auto warning = key_file_warning(**key)) std::cerr << *warning << '\n';
    context.credentials->use_environment_key(std::move(**key));
  }
  return context;
}

int run_verb_command_line(const std::vector<std::string>& arguments) {
  auto request = parse_verb_arguments(arguments);
  if (!request) {
    std::cerr << request.error().message << '\n' << request.error().usage;
    return 2;
  }
  if (!request->help_text.empty()) {
    std::cout << request->help_text;
    return 0;
  }
  auto context = context_for_process();
  if (!context) return 2;
  return run_verb_application(*request, std::move(*context));
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    auto context = context_for_process();
    if (!context) return 2;
    return run_window_application(std::move(*context));
  }
  const std::string& verb = arguments.front();
  if (verb == "--version") {
    std::cout << "Tollimerra " << TOLLIMERRA_VERSION << '\n';
    return 0;
  }
  if (verb == "--help" || verb == "-h") {
    std::cout << usage_text << "\nverbs for scripts and CI (tollimerra VERB --help for each):\n" << verb_synopsis();
    return 0;
  }
  if (is_verb(verb)) return run_verb_command_line(arguments);
  if (verb == "call") {
    auto context = context_for_process();
    if (!context) return 2;
    ThreadPerTaskRunner runner;
    CommandRegistry registry(make_command_table(*context), runner);
    std::vector<std::string> call_arguments(arguments.begin() + 1, arguments.end());
    return static_cast<int>(run_call(registry, call_arguments, std::cin, std::cout, std::cerr));
  }
  if (verb == "serve") {
    std::vector<std::string> serve_arguments(arguments.begin() + 1, arguments.end());
    auto context = context_for_process();
    if (!context) return 2;
    return run_serve_application(serve_arguments, std::move(*context));
  }
  std::cerr << "tollimerra: unknown command line\n" << usage_text;
  return 2;
}

}  // namespace tollimerra
