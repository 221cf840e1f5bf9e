#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/task_runner.hpp"

namespace tollimerra {

// Every argument of the command table is a JSON string; the type is still
// named so that the extraction reads as a declaration of the contract.
enum class ArgumentType { String };

enum class Presence { Required, Optional };

struct ArgumentSpec {
  std::string key;
  ArgumentType type;
  // An optional key may be left out; when given it must have its type.
  Presence presence = Presence::Required;
};

// The arguments of one call after extraction: every required key is present
// with its declared type, and an optional one when the call gave it.
class Arguments {
 public:
  explicit Arguments(nlohmann::json values) : values_(std::move(values)) {}
  Arguments(const Arguments&) = default;
  Arguments(Arguments&&) = default;
  Arguments& operator=(const Arguments&) = default;
  Arguments& operator=(Arguments&&) = default;
  // Arguments may carry private key text: every copy wipes its own.
  ~Arguments();
  [[nodiscard]] std::string string(std::string_view key) const;
  // An optional text argument, or nothing when the call left it out.
  [[nodiscard]] std::optional<std::string> optional_string(std::string_view key) const;

 private:
  nlohmann::json values_;
};

using CommandBody = std::function<Result<Json>(const Arguments&)>;

struct Command {
  std::string name;
  std::vector<ArgumentSpec> arguments;
  CommandBody body;
};

enum class FailureKind { UnknownCommand, InvalidArguments, CommandFailed };

struct InvocationFailure {
  FailureKind kind;
  std::string message;
  // With CommandFailed: the kind of the command's error.
  ErrorKind cause = ErrorKind::Failed;
};

using Outcome = std::expected<Json, InvocationFailure>;
using Reply = std::function<void(Outcome)>;

// Maps command names to bodies. It holds no mutable state: any number of
// invocations may run at once, each answering exactly once.
class CommandRegistry {
 public:
  CommandRegistry(std::vector<Command> commands, TaskRunner& runner);

  // Answers unknown names and argument errors at once on the calling thread;
  // otherwise runs the body on the task runner and replies when it ends.
  void invoke(std::string_view name, const nlohmann::json& arguments, Reply reply) const;

  // Blocks the calling thread until the command has answered.
  [[nodiscard]] Outcome invoke_and_wait(std::string_view name, const nlohmann::json& arguments) const;

  [[nodiscard]] std::vector<std::string> names() const;

  // The arguments a command declares, in declaration order; none for an
  // unknown name.
  [[nodiscard]] std::vector<ArgumentSpec> arguments(std::string_view name) const;

 private:
  [[nodiscard]] std::expected<Arguments, InvocationFailure> extract(const Command& command,
                                                                    const nlohmann::json& arguments) const;

  std::map<std::string, Command, std::less<>> commands_;
  TaskRunner& runner_;
};

}  // namespace tollimerra
