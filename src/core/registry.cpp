/*
 * Looks up commands by name, checks a call's JSON against the declared arguments and runs the body
 * on the task runner. Unknown names and bad arguments are answered before anything is spawned;
 * after that, the body's value or error reaches the reply from the spawned task. Tasks refer to
 * commands inside the registry, so the registry must outlive every task it has spawned.
 */
#include "core/registry.hpp"

#include <exception>
#include <future>
#include <memory>
#include <stdexcept>

#include "core/wipe.hpp"

namespace tollimerra {
namespace {

bool has_type(const nlohmann::json& value, ArgumentType type) {
  switch (type) {
    case ArgumentType::String:
      return value.is_string();
  }
  // An ArgumentType added without a case above ends here, so extraction refuses its keys until the
  // case exists.
  return false;
}

std::string_view type_name(ArgumentType type) {
  switch (type) {
    case ArgumentType::String:
      return "a string";
  }
  return "a value";
}

}  // namespace

Arguments::~Arguments() { wipe_strings(values_); }

std::string Arguments::string(std::string_view key) const {
  auto found = values_.find(key);
  if (found == values_.end() || !found->is_string()) {
    // Only reachable when a body asks for a key it did not declare.
    throw std::logic_error("undeclared argument " + std::string(key));
  }
  return found->get<std::string>();
}

// A missing key answers nothing whether or not the command declared it, so a misspelt key does not
// throw here as it does in string().
std::optional<std::string> Arguments::optional_string(std::string_view key) const {
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  if (!found->is_string()) throw std::logic_error("undeclared argument " + std::string(key));
  return found->get<std::string>();
}

CommandRegistry::CommandRegistry(std::vector<Command> commands, TaskRunner& runner) : runner_(runner) {
  for (auto& command : commands) {
    // The key is a copy because the command keeps its own name, which extract() puts into its
    // error texts.
    std::string name = command.name;
    if (commands_.contains(name)) throw std::logic_error("command registered twice: " + name);
    commands_.emplace(std::move(name), std::move(command));
  }
}

std::expected<Arguments, InvocationFailure> CommandRegistry::extract(const Command& command,
                                                                     const nlohmann::json& arguments) const {
  auto invalid = [&](const std::string& detail) {
    return std::unexpected(
        InvocationFailure{FailureKind::InvalidArguments, "invalid args for command " + command.name + ": " + detail});
  };
  // Null counts as a call without arguments: a command whose keys are all optional still runs,
  // while one with a required key fails with "missing key".
  if (!arguments.is_null() && !arguments.is_object()) {
    return invalid("the arguments must be a JSON object");
  }
  // Only declared keys are copied over. Others are dropped without an error, and a body that asks
  // for one through string() gets the logic_error.
  nlohmann::json extracted = nlohmann::json::object();
  for (const auto& spec : command.arguments) {
    if (!arguments.is_object() || !arguments.contains(spec.key)) {
      if (spec.presence == Presence::Optional) continue;
      return invalid("missing key " + spec.key);
    }
    const auto& value = arguments.at(spec.key);
    if (!has_type(value, spec.type)) {
      return invalid("key " + spec.key + " must be " + std::string(type_name(spec.type)));
    }
    // The system calls would end the text at the first NUL, so the code
    // would check one path while the system acts on another.
    if (value.is_string() && value.get_ref<const std::string&>().find('\0') != std::string::npos) {
      return invalid("key " + spec.key + " must not contain a NUL character");
    }
    extracted[spec.key] = value;
  }
  return Arguments(std::move(extracted));
}

void CommandRegistry::invoke(std::string_view name, const nlohmann::json& arguments, Reply reply) const {
  auto found = commands_.find(name);
  if (found == commands_.end()) {
    reply(
        std::unexpected(InvocationFailure{FailureKind::UnknownCommand, "command " + std::string(name) + " not found"}));
    return;
  }
  const Command& command = found->second;
  auto extracted = extract(command, arguments);
  if (!extracted) {
    reply(std::unexpected(std::move(extracted.error())));
    return;
  }
  // The command is captured by reference, which holds because the map is not changed after
  // construction. The arguments move into the task, since the caller's JSON may be gone by the
  // time the body runs. The reply is called outside the try block, so it must not throw.
  runner_.spawn([&command, values = std::move(*extracted), reply = std::move(reply)]() {
    Result<Json> result = [&]() -> Result<Json> {
      // A body must answer with a value; an escaping exception would end the
      // process, so it becomes the command's error text instead.
      try {
        return command.body(values);
      } catch (const std::exception& error) {
        return failure(error.what());
      }
    }();
    if (result) {
      reply(std::move(*result));
    } else {
      // Moving the text out leaves the kind intact, so it can still be read as the cause.
      reply(std::unexpected(
          InvocationFailure{FailureKind::CommandFailed, std::move(result.error().text), result.error().kind}));
    }
  });
}

Outcome CommandRegistry::invoke_and_wait(std::string_view name, const nlohmann::json& arguments) const {
  // The promise is shared because std::function needs a copyable callable and a promise can only
  // be moved. Sharing also keeps it alive until set_value has returned on the worker, even if the
  // waiting thread has already left this function.
  auto answer = std::make_shared<std::promise<Outcome>>();
  auto future = answer->get_future();
  invoke(name, arguments, [answer](Outcome outcome) { answer->set_value(std::move(outcome)); });
  return future.get();
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> result;
  result.reserve(commands_.size());
  // The map is sorted, so names come out in ascending order, not in the order of registration.
  for (const auto& [name, command] : commands_) result.push_back(name);
  return result;
}

std::vector<ArgumentSpec> CommandRegistry::arguments(std::string_view name) const {
  auto found = commands_.find(name);
  if (found == commands_.end()) return {};
  return found->second.arguments;
}

}  // namespace tollimerra
