#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollimerra {

// What a shell may offer for an argument: nothing (free text), file names,
// the SHA-1s of the signing identities, or the ids of the API keys. The
// last two are listed by asking `tollimerra` itself when completing.
enum class ArgumentCompletion { Nothing, Files, Identities, Keys };

struct CompletedOption {
  std::string name;  // "--timeout"
  bool takes_value = false;
  ArgumentCompletion value = ArgumentCompletion::Nothing;
};

// One command line that completion knows: its words after the program's
// name ("submit", "keys add", "serve", "--version"), a line saying what it
// does, its options, and what its first positional argument is.
struct CompletedCommand {
  std::string words;
  std::string summary;
  std::vector<CompletedOption> options;
  ArgumentCompletion positional = ArgumentCompletion::Nothing;
};

// The commands of the program's own usage (`program_forms`, the lines
// "  tollimerra FORM  explanation") followed by every verb of the verb table,
// each verb with --help as an option, as its parser takes it.
[[nodiscard]] std::vector<CompletedCommand> completed_commands(std::string_view program_forms);

// The first words of `commands` in order, each once ("keys" for the keys verbs).
[[nodiscard]] std::vector<std::string> first_words(const std::vector<CompletedCommand>& commands);

// The second words of the commands that begin with `group` ("list", "add", …).
[[nodiscard]] std::vector<std::string> group_words(const std::vector<CompletedCommand>& commands,
                                                   std::string_view group);

}  // namespace tollimerra
