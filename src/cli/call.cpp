/*
 * Runs one registry command from the command line: takes its JSON text from the argument or the
 * input stream, parses it, waits for the command and prints its value or its error. Arguments
 * refused before the command runs end with UsageError and leave the output stream untouched.
 */
#include "cli/call.hpp"

#include <istream>
#include <iterator>
#include <ostream>

#include "core/bounded_json.hpp"
#include "core/wipe.hpp"

namespace tollimerra {

CallExit run_call(const CommandRegistry& registry, const std::vector<std::string>& arguments, std::istream& input,
                  std::ostream& output, std::ostream& errors) {
  if (arguments.empty() || arguments.size() > 2) {
    errors << "usage: tollimerra call COMMAND [ARGS|-]\n";
    return CallExit::UsageError;
  }
  const std::string& command = arguments[0];

  std::string text = "{}";
  if (arguments.size() == 2) {
    text = arguments[1] == "-" ? std::string(std::istreambuf_iterator<char>(input), {}) : arguments[1];
  }
  // The text and the tree may carry a private key (add_credential reads it
  // from standard input): both are wiped once the command has answered.
  WipeOnExit wipe_text(text);
  auto parsed = bounded_json::parse(text, bounded_json::RepeatedMembers::KeepLast);
  // Text over the parser's limit keeps the parser's own message, since the general one below would
  // give the wrong reason.
  if (!parsed && parsed.error().kind == ErrorKind::TooLarge) {
    errors << "tollimerra call: ARGS: " << parsed.error() << '\n';
    return CallExit::UsageError;
  }
  if (!parsed || !parsed->is_object()) {
    errors << "tollimerra call: ARGS must be one JSON object\n";
    return CallExit::UsageError;
  }

  Outcome outcome = registry.invoke_and_wait(command, *parsed);
  wipe_strings(*parsed);
  if (outcome) {
    // The replace handler writes U+FFFD for invalid UTF-8, where dump would otherwise throw.
    output << outcome->dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    return CallExit::Success;
  }
  errors << outcome.error().message << '\n';
  return outcome.error().kind == FailureKind::CommandFailed ? CallExit::CommandFailed : CallExit::UsageError;
}

}  // namespace tollimerra
