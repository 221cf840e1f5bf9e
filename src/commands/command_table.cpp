#include "commands/command_table.hpp"

#include <set>

namespace tollimerra {
namespace {

struct PlannedCommand {
  const char* name;
  std::vector<ArgumentSpec> arguments;
};

// Every command of the table with its arguments, in table order. A command
// whose family is not built yet still validates its arguments and answers
// an error saying so.
std::vector<PlannedCommand> planned_commands() {
  const auto text = ArgumentType::String;
  return {
      {"list_credentials", {}},
      {"add_credential", {{"p8Content", text}, {"keyId", text}, {"issuerId", text}, {"label", text}}},
      {"delete_credential", {{"keyId", text}}},
      {"set_active_credential", {{"keyId", text}}},
      {"test_credential", {{"keyId", text}}},
      {"submit_for_notarization", {{"filePath", text}}},
      {"check_status", {{"submissionId", text}}},
      {"get_history", {}},
      {"get_log", {{"submissionId", text}}},
      {"list_signing_identities", {}},
      {"codesign", {{"appPath", text}, {"identity", text}}},
      {"staple", {{"appPath", text}}},
      {"validate_staple", {{"appPath", text}}},
      {"run_workflow", {{"filePath", text}, {"preset", text}, {"signingIdentity", text}}},
  };
}

}  // namespace

std::vector<Command> make_command_table(const CoreContext& context) {
  std::vector<Command> table;
  (void)context;

  std::set<std::string, std::less<>> built;
  for (const auto& command : table) built.insert(command.name);
  for (auto& planned : planned_commands()) {
    if (built.contains(planned.name)) continue;
    std::string name = planned.name;
    table.push_back(Command{name, std::move(planned.arguments), [name](const Arguments&) -> Result<Json> {
                              return failure("The command " + name + " is not available in this build yet");
                            }});
  }
  return table;
}

}  // namespace tollimerra
