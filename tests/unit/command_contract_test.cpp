#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "core/registry.hpp"

// src/commands/contract.json names every command with its arguments' JSON
// types and whether a call must carry them. The page's tests check its
// command map against the same file; these check the command table.

namespace tollimerra {
namespace {

nlohmann::json read_contract() {
  std::ifstream file(std::string(TOLLIMERRA_SOURCE_DIR) + "/src/commands/contract.json");
  if (!file) throw std::runtime_error("the command contract cannot be read");
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(text.str()).at("commands");
}

// The contract's names of the JSON types, and a value of each that the
// registry accepts for it.
std::string json_type(ArgumentType type) {
  switch (type) {
    case ArgumentType::String:
      return "string";
  }
  return "unknown";
}

nlohmann::json value_of(ArgumentType type) {
  switch (type) {
    case ArgumentType::String:
      return "text";
  }
  return nullptr;
}

// The registry's own account of its commands, in the contract's shape: the
// type each argument is declared with, and whether a call that leaves only
// that key out is refused. The bodies are stand-ins that answer "ran", so a
// call that gets past the extraction touches no service.
nlohmann::json registry_contract() {
  std::vector<Command> table = make_command_table(CommandServices{});
  for (auto& command : table) command.body = [](const Arguments&) -> Result<Json> { return Json("ran"); };
  ThreadPerTaskRunner runner;
  const CommandRegistry registry(std::move(table), runner);

  nlohmann::json account = nlohmann::json::object();
  for (const auto& name : registry.names()) {
    const auto specs = registry.arguments(name);
    nlohmann::json arguments = nlohmann::json::object();
    for (const auto& left_out : specs) {
      nlohmann::json call = nlohmann::json::object();
      for (const auto& spec : specs) {
        if (spec.key != left_out.key) call[spec.key] = value_of(spec.type);
      }
      const auto outcome = registry.invoke_and_wait(name, call);
      const bool refused =
          !outcome && outcome.error().kind == FailureKind::InvalidArguments &&
          outcome.error().message == "invalid args for command " + name + ": missing key " + left_out.key;
      const bool ran = outcome && *outcome == Json("ran");
      if (!refused && !ran) throw std::logic_error(name + " without " + left_out.key + " answered neither way");
      arguments[left_out.key] = {{"type", json_type(left_out.type)}, {"required", refused}};
    }
    account[name] = arguments;
  }
  return account;
}

// What differs between the contract and the command table, one line each.
std::vector<std::string> differences(const nlohmann::json& contract, const nlohmann::json& table) {
  std::vector<std::string> found;
  for (const auto& [name, arguments] : contract.items()) {
    if (!table.contains(name)) {
      found.push_back(name + ": only in the contract");
      continue;
    }
    const auto& declared = table.at(name);
    for (const auto& [key, argument] : arguments.items()) {
      if (!declared.contains(key)) {
        found.push_back(name + " " + key + ": only in the contract");
      } else if (declared.at(key) != argument) {
        found.push_back(name + " " + key + ": the contract says " + argument.dump() + ", the table " +
                        declared.at(key).dump());
      }
    }
    for (const auto& [key, argument] : declared.items()) {
      if (!arguments.contains(key)) found.push_back(name + " " + key + ": only in the table");
    }
  }
  for (const auto& [name, arguments] : table.items()) {
    if (!contract.contains(name)) found.push_back(name + ": only in the table");
  }
  return found;
}

TEST(CommandContract, TheCommandTableDeclaresExactlyTheContractsCommandsAndArguments) {
  const auto contract = read_contract();
  ASSERT_TRUE(contract.is_object());
  ASSERT_FALSE(contract.empty());
  EXPECT_THAT(differences(contract, registry_contract()), ::testing::IsEmpty());
}

// The comparison itself: each kind of drift between the two sides is named.
TEST(CommandContract, DifferencesNameEveryCommandAndArgumentOnOneSideOnlyOrDeclaredOtherwise) {
  const nlohmann::json text = {{"type", "string"}, {"required", true}};
  const nlohmann::json base = {{"get_history", nlohmann::json::object()}, {"get_log", {{"submissionId", text}}}};
  struct Case {
    const char* drift;
    nlohmann::json table;
    std::vector<std::string> expected;
  };
  auto with = [&](const nlohmann::json::json_pointer& at, const nlohmann::json& value) {
    nlohmann::json changed = base;
    changed[at] = value;
    return changed;
  };
  auto without = [&](const std::string& command, const std::string& key) {
    nlohmann::json changed = base;
    if (key.empty()) {
      changed.erase(command);
    } else {
      changed[command].erase(key);
    }
    return changed;
  };
  for (
      const auto& test : std::vector<Case>{
          {"the same", base, {}},
          {"a command only in the table",
           with(nlohmann::json::json_pointer("/staple"), nlohmann::json::object()),
           {"staple: only in the table"}},
          {"a command only in the contract", without("get_history", ""), {"get_history: only in the contract"}},
          {"an argument only in the table",
           with(nlohmann::json::json_pointer("/get_history/filter"), text),
           {"get_history filter: only in the table"}},
          {"an argument only in the contract",
           without("get_log", "submissionId"),
           {"get_log submissionId: only in the contract"}},
          {"another type",
           with(nlohmann::json::json_pointer("/get_log/submissionId/type"), "number"),
           {R"(get_log submissionId: the contract says {"required":true,"type":"string"}, the table {"required":true,"type":"number"})"}},
          {"optional in the table",
           with(nlohmann::json::json_pointer("/get_log/submissionId/required"), false),
           {R"(get_log submissionId: the contract says {"required":true,"type":"string"}, the table {"required":false,"type":"string"})"}},
      }) {
    EXPECT_EQ(differences(base, test.table), test.expected) << test.drift;
  }
}

}  // namespace
}  // namespace tollimerra
