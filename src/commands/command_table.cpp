/*
 * Builds the command table by joining two sources: the declared names with their argument keys,
 * and the bodies that the command families supply. The bodies are first gathered into a map by
 * name, then the declarations are walked in order and each takes its body from the map. The
 * declarations therefore decide which commands exist and in what order, and a body under an
 * undeclared name never reaches the table.
 */
#include "commands/command_table.hpp"

#include <map>
#include <stdexcept>

#include "commands/code_signing.hpp"
#include "commands/credentials.hpp"
#include "commands/notarize.hpp"
#include "commands/signing_identities.hpp"
#include "commands/stapler.hpp"
#include "commands/workflow.hpp"

namespace tollimerra {
namespace {

struct PlannedCommand {
  const char* name;
  std::vector<ArgumentSpec> arguments;
};

// Every command of the table with its arguments, in table order: the one
// place where the core declares the names and argument keys of the contract.
// src/commands/contract.json lists the same for the page's side; a unit test
// holds the two together, so a command changed here is changed there too.
std::vector<PlannedCommand> planned_commands() {
  const auto text = ArgumentType::String;
  return {
      {"list_credentials", {}},
      {"add_credential", {{"p8Content", text}, {"keyId", text}, {"issuerId", text}, {"label", text}}},
      {"add_credential_from_file", {{"p8Path", text}, {"keyId", text}, {"issuerId", text}, {"label", text}}},
      {"delete_credential", {{"keyId", text}}},
      {"set_active_credential", {{"keyId", text}}},
      {"test_credential", {{"keyId", text}}},
      {"environment_credential", {}},
      {"submit_for_notarization", {{"filePath", text}}},
      {"check_status", {{"submissionId", text}}},
      {"get_history", {}},
      {"get_log", {{"submissionId", text}}},
      {"list_signing_identities", {}},
      {"code_signing_support", {}},
      {"codesign", {{"appPath", text}, {"identity", text}, {"entitlementsPath", text, Presence::Optional}}},
      {"staple", {{"appPath", text}}},
      {"validate_staple", {{"appPath", text}}},
      {"run_workflow", {{"filePath", text}, {"preset", text}, {"signingIdentity", text}}},
      {"import_signing_identity", {{"p12Path", text}, {"password", text}}},
      {"signing_identities", {}},
      {"delete_signing_identity", {{"sha1", text}}},
      {"verify_signature", {{"appPath", text}}},
  };
}

}  // namespace

std::vector<Command> make_command_table(const CommandServices& services) {
  auto packager = std::make_shared<const zip::Packager>(services.packaging);
  std::map<std::string, CommandBody, std::less<>> bodies;
  // The families in the braced list are const, so each is copied into `family`; the moves below
  // need that mutable copy.
  for (NamedBodies family :
       {credential_commands(services.credentials, services.notary),
        notarize_commands(services.credentials, services.notary, packager, services.progress),
        stapler_commands(services.processes, services.built_in_stapler), workflow_commands(services, packager),
        signing_identity_commands(services.signing_identities, services.processes), code_signing_commands(services)}) {
    // The first body under a name stays and a later one is ignored, so names must be unique across
    // families.
    for (auto& [name, body] : family) bodies.emplace(std::move(name), std::move(body));
  }

  std::vector<Command> table;
  for (auto& planned : planned_commands()) {
    auto built = bodies.find(planned.name);
    // A declared command without a body stops the building of the table, rather than failing when
    // it is first called.
    if (built == bodies.end()) throw std::logic_error(std::string("no body for command ") + planned.name);
    // The body is moved out of the map, so each name may be declared only once: a second entry
    // would find a moved-from body.
    table.push_back(Command{planned.name, std::move(planned.arguments), std::move(built->second)});
  }
  return table;
}

}  // namespace tollimerra
