/*
 * Builds the list of commands, options and argument kinds that shell completion offers. The
 * program's own forms are read out of its usage text, and the verbs come from their descriptions,
 * so both follow those sources. The two functions at the end cut the finished list into what can
 * be typed first and what can follow a group's name.
 */
#include "cli/completion_words.hpp"

#include <algorithm>

#include "cli/verb_arguments.hpp"

namespace tollimerra {
namespace {

std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  // After the last token start is npos, and searching from there finds nothing, which ends the
  // loop.
  while ((start = text.find_first_not_of(' ', start)) != std::string_view::npos) {
    const std::size_t end = text.find(' ', start);
    tokens.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return tokens;
}

// Accepts "serve" and "--version", but not placeholders such as "N]" or "COMMAND", whose capitals
// and brackets fall outside the allowed characters.
bool is_literal_word(std::string_view token) {
  if (token.empty() || token == "|") return false;
  return std::ranges::all_of(token,
                             [](char character) { return (character >= 'a' && character <= 'z') || character == '-'; });
}

// How an argument is completed follows from the name its usage gives it.
ArgumentCompletion positional_completion(const VerbDescription& verb) {
  // The first positional alone decides; later ones have no influence.
  if (verb.positionals.empty()) return ArgumentCompletion::Nothing;
  const std::string_view name = verb.positionals.front();
  if (name == "PATH" || name == "FILE.p12") return ArgumentCompletion::Files;
  if (name == "SHA1") return ArgumentCompletion::Identities;
  // Tested after the names above, so a "keys" verb that takes a FILE.p12 still completes files.
  if (verb.words.starts_with("keys ")) return ArgumentCompletion::Keys;
  return ArgumentCompletion::Nothing;
}

ArgumentCompletion option_value_completion(std::string_view name) {
  if (name == "--output" || name == "--entitlements" || name == "--key") return ArgumentCompletion::Files;
  if (name == "--identity") return ArgumentCompletion::Identities;
  return ArgumentCompletion::Nothing;
}

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// "  tollimerra serve [--port N]     serve the UI …": the literal words after
// the program's name become commands ("--version | --help" makes two), and
// a bracketed option such as "[--port" belongs to the word before it.
void add_program_forms(std::vector<CompletedCommand>& commands, std::string_view program_forms) {
  std::size_t start = 0;
  while (start < program_forms.size()) {
    const std::size_t end = std::min(program_forms.find('\n', start), program_forms.size());
    const std::string_view line = program_forms.substr(start, end - start);
    start = end + 1;
    // Lines without the two-space indent, such as headings, hold no form.
    if (!line.starts_with("  ")) continue;
    // A form without an explanation ends at the line's end.
    const std::size_t gap = std::min(line.find("  ", line.find_first_not_of(' ')), line.size());
    std::string_view explanation = line.substr(gap);
    explanation.remove_prefix(std::min(explanation.find_first_not_of(' '), explanation.size()));
    const std::vector<std::string> tokens = tokens_of(line.substr(0, gap));
    // Index 0 is the program's name. From the example, "serve" becomes a command, "[--port" its
    // option "--port", and "N]" is dropped.
    for (std::size_t index = 1; index < tokens.size(); ++index) {
      const std::string& token = tokens[index];
      if (token.starts_with("[--") && !commands.empty()) {
        commands.back().options.push_back({.name = token.substr(1), .takes_value = true});
      } else if (is_literal_word(token)) {
        commands.push_back({.words = token, .summary = std::string(explanation)});
      }
    }
  }
}

}  // namespace

std::vector<CompletedCommand> completed_commands(std::string_view program_forms) {
  std::vector<CompletedCommand> commands;
  add_program_forms(commands, program_forms);
  for (const VerbDescription& verb : verb_descriptions()) {
    CompletedCommand command{.words = std::string(verb.words),
                             .summary = first_line(verb.description),
                             .options = {},
                             .positional = positional_completion(verb)};
    for (const OptionDescription& option : verb.options) {
      command.options.push_back({.name = std::string(option.name),
                                 .takes_value = option.takes_value,
                                 .value = option_value_completion(option.name)});
    }
    // Added here for each verb, after the options from its description.
    command.options.push_back({.name = "--help"});
    commands.push_back(std::move(command));
  }
  return commands;
}

std::vector<std::string> first_words(const std::vector<CompletedCommand>& commands) {
  std::vector<std::string> words;
  for (const CompletedCommand& command : commands) {
    std::string word = command.words.substr(0, command.words.find(' '));
    // Several verbs can share a first word, as "keys" does, so it is kept once, at its first place
    // in the list.
    if (std::ranges::find(words, word) == words.end()) words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> group_words(const std::vector<CompletedCommand>& commands, std::string_view group) {
  std::vector<std::string> words;
  // The space keeps a group "key" from matching "keys ...", and leaves out a command that is the
  // group's name alone.
  const std::string prefix = std::string(group) + " ";
  for (const CompletedCommand& command : commands) {
    if (command.words.starts_with(prefix)) words.push_back(command.words.substr(prefix.size()));
  }
  return words;
}

}  // namespace tollimerra
