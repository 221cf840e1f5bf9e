/*
 * Builds completion scripts for bash, zsh and fish from one list of commands. completion_script()
 * fetches the list and picks the builder. The bash and zsh scripts share a shape: the first word
 * is offered at once, a group's second word is joined to it, and a case over the whole verb then
 * sets the flags and the kinds of value and positional argument that the closing lines answer
 * with. The fish script has no such flow; it is a list of independent complete lines whose
 * conditions test the words already typed.
 */
#include "cli/shell_completion.hpp"

#include <vector>

#include "cli/completion_words.hpp"

namespace tollimerra {
namespace {

// Text inside single quotes for bash and zsh: a quote ends the quoting,
// is written escaped, and starts it again.
std::string posix_quoted(std::string_view text) {
  // For example, it's comes out as 'it'\''s'.
  std::string quoted = "'";
  for (const char character : text) quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
  return quoted + "'";
}

// Text inside single quotes for fish, where a quote and a backslash are
// escaped with a backslash.
std::string fish_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char character : text) {
    if (character == '\'' || character == '\\') quoted += '\\';
    quoted += character;
  }
  return quoted + "'";
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string kind_word(ArgumentCompletion kind) {
  switch (kind) {
    case ArgumentCompletion::Files:
      return "files";
    case ArgumentCompletion::Identities:
      return "identities";
    case ArgumentCompletion::Keys:
      return "keys";
    case ArgumentCompletion::Nothing:
      break;
  }
  // A word rather than an empty string: an option with a free-text value sets value=nothing, which
  // is not empty, so the scripts stop there and offer nothing instead of going on to the flags or
  // the positional argument.
  return "nothing";
}

std::vector<std::string> option_names(const CompletedCommand& command) {
  std::vector<std::string> names;
  names.reserve(command.options.size());
  for (const CompletedOption& option : command.options) names.push_back(option.name);
  return names;
}

// The groups: first words that are followed by a second word ("keys").
std::vector<std::string> groups(const std::vector<CompletedCommand>& commands) {
  std::vector<std::string> found;
  for (const std::string& word : first_words(commands)) {
    if (!group_words(commands, word).empty()) found.push_back(word);
  }
  return found;
}

// The body shared by bash and zsh: each command's options and what its
// option values and first argument are, chosen by the words typed so far.
// `reply` names the function that offers one kind of argument.
std::string command_cases(const std::vector<CompletedCommand>& commands, bool zsh_arrays) {
  std::string text = "  case $verb in\n";
  for (const CompletedCommand& command : commands) {
    const std::string flags = joined(option_names(command));
    text += "    " + posix_quoted(command.words) + ")\n";
    // compadd takes the flags as separate words, so zsh gets an array; bash's compgen -W splits
    // one string itself.
    text += zsh_arrays ? "      flags=(" + flags + ")\n" : "      flags=" + posix_quoted(flags) + "\n";
    text += "      positional=" + kind_word(command.positional) + "\n";
    std::string value_cases;
    for (const CompletedOption& option : command.options) {
      // Options without a value get no case, so after them value stays empty and completion goes
      // on to the flags or the positional argument.
      if (option.takes_value) value_cases += "        " + option.name + ") value=" + kind_word(option.value) + " ;;\n";
    }
    if (!value_cases.empty()) text += "      case $previous in\n" + value_cases + "      esac\n";
    text += "      ;;\n";
  }
  return text + "    *) return ;;\n  esac\n";
}

// `offer` takes the subcommands as one quoted list (bash's compgen -W) or,
// with `separate_words`, as words of their own (zsh's compadd).
std::string group_cases(const std::vector<CompletedCommand>& commands, const std::string& offer, bool separate_words) {
  std::string text = "  case $verb in\n";
  for (const std::string& group : groups(commands)) {
    const std::string subcommands = joined(group_words(commands, group));
    // Index 2 is the word after the group, still being typed, so the subcommands are offered and
    // the function ends.
    text.append("    ").append(group).append(")\n      if ((word_index == 2)); then ").append(offer).append(" ");
    text += separate_words ? subcommands : posix_quoted(subcommands);
    // Past that word, "keys" and "add" become "keys add", the form that the patterns of
    // command_cases() match, so this text must come before that one in the script.
    text += "; return; fi\n      verb=\"$verb $second\" ;;\n";
  }
  return text + "  esac\n";
}

std::string bash_script(const std::vector<CompletedCommand>& commands) {
  // For files the filenames option makes readline treat the replies as paths, and mapfile reads
  // one reply per line, so a name with spaces stays whole. COMP_WORDS counts from 0 with the
  // program itself, so the verb is at index 1.
  std::string text =
      "# bash completion for tollimerra, made by `tollimerra --completion bash` from its verb table.\n"
      "_tollimerra_offer() {\n"
      "  mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$current\")\n"
      "}\n"
      "_tollimerra_reply() {\n"
      "  case $1 in\n"
      "    files) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$current\") ;;\n"
      "    identities) _tollimerra_offer \"$(tollimerra identities list 2>/dev/null | cut -f1)\" ;;\n"
      "    keys) _tollimerra_offer \"$(tollimerra keys list 2>/dev/null | cut -f1)\" ;;\n"
      "    *) COMPREPLY=() ;;\n"
      "  esac\n"
      "}\n"
      "_tollimerra() {\n"
      "  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local word_index=$COMP_CWORD verb=${COMP_WORDS[1]} second=${COMP_WORDS[2]}\n"
      "  local flags='' positional=nothing value=''\n"
      "  if ((word_index == 1)); then _tollimerra_offer " +
      posix_quoted(joined(first_words(commands))) + "; return; fi\n";
  text += group_cases(commands, "_tollimerra_offer", /*separate_words=*/false);
  text += command_cases(commands, /*zsh_arrays=*/false);
  text +=
      "  if [[ -n $value ]]; then _tollimerra_reply \"$value\"; return; fi\n"
      "  if [[ $current == -* ]]; then _tollimerra_offer \"$flags\"; return; fi\n"
      "  _tollimerra_reply \"$positional\"\n"
      "}\n"
      "complete -F _tollimerra tollimerra\n";
  return text;
}

std::string zsh_script(const std::vector<CompletedCommand>& commands) {
  std::string described;
  for (const std::string& word : first_words(commands)) {
    // Only a command that is exactly this word supplies a summary; a word that only begins longer
    // commands, such as "keys", shows its subcommands instead.
    std::string summary;
    for (const CompletedCommand& command : commands) {
      if (command.words == word) summary = command.summary;
    }
    if (summary.empty()) summary = joined(group_words(commands, word));
    // _describe splits each entry at the colon into the word and its description.
    const std::string entry = word + ':';
    described.append("    ").append(posix_quoted(entry + summary));
    described += '\n';
  }
  // zsh counts words from 1, starting with the program, so the verb is words[2]; CURRENT - 1 gives
  // the numbering from 0 that group_cases() tests. The #compdef line has to stay first for
  // compinit to recognize the script.
  std::string text =
      "#compdef tollimerra\n"
      "# zsh completion for tollimerra, made by `tollimerra --completion zsh` from its verb table.\n"
      "_tollimerra_reply() {\n"
      "  local -a found\n"
      "  case $1 in\n"
      "    files) _files ;;\n"
      "    identities) found=(${(f)\"$(tollimerra identities list 2>/dev/null | cut -f1)\"}); compadd -a found ;;\n"
      "    keys) found=(${(f)\"$(tollimerra keys list 2>/dev/null | cut -f1)\"}); compadd -a found ;;\n"
      "  esac\n"
      "}\n"
      "_tollimerra() {\n"
      "  local current=$words[CURRENT] previous=$words[CURRENT-1]\n"
      "  local word_index=$((CURRENT - 1)) verb=$words[2] second=$words[3]\n"
      "  local -a flags\n"
      "  local positional=nothing value=''\n"
      "  if ((word_index == 1)); then\n"
      "    local -a described\n"
      "    described=(\n" +
      described +
      "    )\n"
      "    _describe command described\n"
      "    return\n"
      "  fi\n";
  text += group_cases(commands, "compadd --", /*separate_words=*/true);
  text += command_cases(commands, /*zsh_arrays=*/true);
  text +=
      "  if [[ -n $value ]]; then _tollimerra_reply $value; return; fi\n"
      "  if [[ $current == -* ]]; then compadd -- $flags; return; fi\n"
      "  _tollimerra_reply $positional\n"
      "}\n"
      "_tollimerra \"$@\"\n";
  return text;
}

// These are for an option's value: -r demands one, -F allows file names, and -x demands one while
// ruling file names out.
std::string fish_arguments(ArgumentCompletion kind) {
  switch (kind) {
    case ArgumentCompletion::Files:
      return " -r -F";
    case ArgumentCompletion::Identities:
      return " -x -a '(__tollimerra_identities)'";
    case ArgumentCompletion::Keys:
      return " -x -a '(__tollimerra_keys)'";
    case ArgumentCompletion::Nothing:
      break;
  }
  return " -x";
}

// The first positional argument: offered with no option before it.
std::string fish_positional(ArgumentCompletion kind) {
  if (kind == ArgumentCompletion::Files) return " -F";
  // The leading -x belongs to option values and is cut off, which leaves " -a
  // '(__tollimerra_keys)'" for keys. Files are answered above because their text starts with -r
  // instead.
  return fish_arguments(kind).substr(std::string_view(" -x").size());
}

std::string fish_script(const std::vector<CompletedCommand>& commands) {
  // The plain -f line turns file names off by default, so that only the lines with -F bring them
  // back.
  std::string text =
      "# fish completion for tollimerra, made by `tollimerra --completion fish` from its verb table.\n"
      "function __tollimerra_identities\n    tollimerra identities list 2>/dev/null | cut -f1\nend\n"
      "function __tollimerra_keys\n    tollimerra keys list 2>/dev/null | cut -f1\nend\n"
      "complete -c tollimerra -f\n";
  const std::vector<std::string> group_list = groups(commands);
  for (const CompletedCommand& command : commands) {
    const std::size_t space = command.words.find(' ');
    const std::string first = command.words.substr(0, space);
    std::string condition;
    if (space == std::string::npos) {
      // A form like "--version" is a long option, given to -l without its dashes; a plain verb is
      // an argument given to -a.
      const std::string offered = first.starts_with("--") ? " -l " + first.substr(2) : " -a " + first;
      text +=
          "complete -c tollimerra -n __fish_use_subcommand" + offered + " -d " + fish_quoted(command.summary) + "\n";
      condition = "__fish_seen_subcommand_from " + first;
    } else {
      const std::string second = command.words.substr(space + 1);
      // A subcommand is offered only after its group and until one of the group's subcommands is
      // on the line.
      const std::string group_condition = "__fish_seen_subcommand_from " + first +
                                          "; and not __fish_seen_subcommand_from " +
                                          joined(group_words(commands, first));
      text += "complete -c tollimerra -n " + fish_quoted(group_condition) + " -a " + second;
      text += " -d " + fish_quoted(command.summary) + "\n";
      condition.append("__fish_seen_subcommand_from ").append(first);
      condition.append("; and __fish_seen_subcommand_from ").append(second);
    }
    // A form such as "--version" has only its top-level line; options and a positional argument
    // are written for verbs alone.
    if (first.starts_with("--")) continue;
    for (const CompletedOption& option : command.options) {
      text += "complete -c tollimerra -n " + fish_quoted(condition) + " -l " + option.name.substr(2) +
              (option.takes_value ? fish_arguments(option.value) : "") + "\n";
    }
    if (command.positional != ArgumentCompletion::Nothing) {
      text += "complete -c tollimerra -n " + fish_quoted(condition) + fish_positional(command.positional) + "\n";
    }
  }
  // The loop above offers a group's second words but not the group word itself, so each group gets
  // a line here, described by its subcommands.
  for (const std::string& group : group_list) {
    text += "complete -c tollimerra -n __fish_use_subcommand -a " + group + " -d " +
            fish_quoted(joined(group_words(commands, group))) + "\n";
  }
  return text;
}

}  // namespace

std::optional<std::string> completion_script(std::string_view shell, std::string_view program_forms) {
  const std::vector<CompletedCommand> commands = completed_commands(program_forms);
  if (shell == "bash") return bash_script(commands);
  if (shell == "zsh") return zsh_script(commands);
  if (shell == "fish") return fish_script(commands);
  return std::nullopt;
}

}  // namespace tollimerra
