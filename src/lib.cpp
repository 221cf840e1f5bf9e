#include "lib.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/call_application.hpp"
#include "app/command_line_interruption.hpp"
#include "app/composition_root.hpp"
#include "app/serve_application.hpp"
#include "app/verb_application.hpp"
#include "app/window_start.hpp"
#include "cli/manual_page.hpp"
#include "cli/opened_file.hpp"
#include "cli/shell_completion.hpp"
#include "cli/verb_arguments.hpp"
#include "cli/verb_output.hpp"

namespace tollimerra {
namespace {

constexpr std::string_view program_usage =
    "usage:\n"
    "  tollimerra [FILE]               open the application window (with FILE chosen to notarize)\n"
    "  tollimerra call COMMAND [ARGS]  run one command of the command table\n"
    "  tollimerra serve [--port N]     serve the UI to a browser on 127.0.0.1\n"
    "  tollimerra --version | --help\n";

std::string version_text() { return "Tollimerra " + std::string(TOLLIMERRA_VERSION) + "\n"; }

// The whole usage, for --help and for a command line that names nothing
// known: the program's own forms, then the verbs' synopses from the table
// that their parser reads.
std::string usage_text() {
  return std::string(program_usage) + "\nverbs for scripts and CI (tollimerra VERB --help for each):\n" +
         verb_synopsis();
}

// A command line refused before any verb runs: the text and the usage on
// standard error and, when --json was asked for, the failure as the one
// JSON object on standard output.
int refuse_command_line(const std::string& text, const std::string& usage, bool json) {
  std::cerr << text << '\n' << usage;
  if (json) std::cout << json_line(failure_object(Error{.kind = ErrorKind::Usage, .text = text})) << std::flush;
  return 2;
}

// The process's services, or nothing after the usage message when the
// TOLLIMERRA_API_* variables name only part of a key. A key named on the
// command line takes the variables' place.
std::optional<CommandServices> services_for_process(std::shared_ptr<InterruptionCleanup> interruption_cleanup = nullptr,
                                                    const std::optional<CommandLineKey>& key = std::nullopt,
                                                    bool json = false) {
  std::optional<EnvironmentKey> named;
  if (key) named = EnvironmentKey{.key_file = key->key_file, .key_id = key->key_id, .issuer_id = key->issuer_id};
  auto services = compose_services_for_process(std::move(interruption_cleanup), std::move(named));
  if (!services) {
    (void)refuse_command_line("tollimerra: " + services.error().text, usage_text(), json);
    return std::nullopt;
  }
  return std::move(*services);
}

int run_verb_command_line(const std::vector<std::string>& arguments) {
  auto request = parse_verb_arguments(arguments);
  if (!request) return refuse_command_line(request.error().message, request.error().usage, request.error().json);
  if (!request->help_text.empty()) {
    std::cout << request->help_text;
    return 0;
  }
  if (request->verb == Verb::Help) {
    std::cout << usage_text();
    return 0;
  }
  if (request->verb == Verb::Version) {
    std::cout << version_text();
    return 0;
  }
  return run_interruptible([&](std::shared_ptr<InterruptionCleanup> interruption_cleanup) {
    auto services = services_for_process(std::move(interruption_cleanup), command_line_key(*request), request->json);
    if (!services) return 2;
    return run_verb_application(*request, std::move(*services));
  });
}

int run_call_command_line(const std::vector<std::string>& call_arguments) {
  return run_interruptible([&](std::shared_ptr<InterruptionCleanup> interruption_cleanup) {
    auto services = services_for_process(std::move(interruption_cleanup));
    if (!services) return 2;
    return run_call_application(call_arguments, *services);
  });
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return start_window_program({});
  const std::string& verb = arguments.front();
  if (verb == "--version") {
    std::cout << version_text();
    return 0;
  }
  if (verb == "--help" || verb == "-h") {
    std::cout << usage_text();
    return 0;
  }
  // Left out of the usage: the build runs these to make the manual page and
  // the shell completions from the same table as --help.
  if (verb == "--manual-page" && arguments.size() == 1) {
    std::cout << manual_page(program_usage, TOLLIMERRA_VERSION);
    return 0;
  }
  if (verb == "--completion" && arguments.size() == 2) {
    auto script = completion_script(arguments[1], program_usage);
    if (!script) {
      std::cerr << "tollimerra: no completion for the shell \"" << arguments[1] << "\" (bash, zsh or fish)\n";
      return 2;
    }
    std::cout << *script;
    return 0;
  }
  if (is_verb(verb)) return run_verb_command_line(arguments);
  if (verb == "call") return run_call_command_line({arguments.begin() + 1, arguments.end()});
  if (verb == "serve") {
    std::vector<std::string> serve_arguments(arguments.begin() + 1, arguments.end());
    // Interruptible, so that a stopped server removes the files pages sent it.
    return run_interruptible([&](std::shared_ptr<InterruptionCleanup> interruption_cleanup) {
      auto services = services_for_process(std::move(interruption_cleanup));
      if (!services) return 2;
      return run_serve_application(serve_arguments, std::move(*services));
    });
  }
  if (auto file = file_to_open(arguments)) return start_window_program({*file});
  const bool json = std::ranges::find(arguments, "--json") != arguments.end();
  // A slip of the fingers on a verb gets the verb named back.
  if (auto meant = verb_meant(verb); meant && !verb.starts_with('-')) {
    return refuse_command_line(
        "tollimerra: unknown command \"" + verb + "\"; did you mean \"" + std::string(*meant) + "\"?", usage_text(),
        json);
  }
  return refuse_command_line("tollimerra: unknown command line", usage_text(), json);
}

}  // namespace tollimerra
