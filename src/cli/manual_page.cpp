#include "cli/manual_page.hpp"

#include <optional>
#include <vector>

#include "cli/verb_arguments.hpp"

namespace tollimerra {
namespace {

// Text as roff shows it literally: backslashes escaped, hyphens as the
// minus signs that options are (so they can be searched and copied), and a
// leading dot or quote kept from being read as a request.
std::string roff_text(std::string_view text) {
  std::string escaped;
  if (text.starts_with('.') || text.starts_with('\'')) escaped += "\\&";
  for (const char character : text) {
    if (character == '\\') {
      escaped += "\\e";
    } else if (character == '-') {
      escaped += "\\-";
    } else {
      escaped += character;
    }
  }
  return escaped;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A usage line "  TERM  explanation" split at its first run of two spaces
// after the term; nothing when the line is not indented that way.
struct TermLine {
  std::string_view term;
  std::string_view explanation;
};

std::optional<TermLine> term_line(std::string_view line) {
  if (!line.starts_with("  ")) return std::nullopt;
  line.remove_prefix(line.find_first_not_of(' '));
  const std::size_t gap = line.find("  ");
  if (gap == std::string_view::npos) return TermLine{line, {}};
  std::string_view explanation = line.substr(gap);
  explanation.remove_prefix(explanation.find_first_not_of(' '));
  return TermLine{line.substr(0, gap), explanation};
}

// A verb's description: its plain lines as paragraphs, its option lines as
// tagged paragraphs.
std::string verb_section(const VerbDescription& verb) {
  std::string section = ".SS \"" + roff_text(verb.synopsis) + "\"\n";
  bool in_options = false;
  for (const std::string_view line : lines_of(verb.description)) {
    if (auto option = term_line(line)) {
      section += ".TP\n.B " + roff_text(option->term) + "\n" + roff_text(option->explanation) + "\n";
      in_options = true;
      continue;
    }
    if (in_options) section += ".PP\n";
    in_options = false;
    section += roff_text(line) + "\n";
  }
  return section;
}

}  // namespace

std::string manual_page(std::string_view program_forms, std::string_view version) {
  std::vector<TermLine> forms;
  for (const std::string_view line : lines_of(program_forms)) {
    if (auto form = term_line(line)) forms.push_back(*form);
  }
  const std::vector<VerbDescription> verbs = verb_descriptions();

  std::string page = ".TH TOLLIMERRA 1 \"\" \"Tollimerra " + roff_text(version) + "\" \"User Commands\"\n";
  page += ".SH NAME\ntollimerra \\- carry Mac software through Apple's notarization\n";
  page += ".SH SYNOPSIS\n.nf\n";
  for (const TermLine& form : forms) page += roff_text(form.term) + "\n";
  for (const VerbDescription& verb : verbs) page += roff_text(verb.synopsis) + "\n";
  page += ".fi\n.SH DESCRIPTION\n";
  for (const TermLine& form : forms) {
    page += ".TP\n.B " + roff_text(form.term) + "\n" + roff_text(form.explanation) + "\n";
  }
  page += ".SH VERBS\n";
  for (const VerbDescription& verb : verbs) page += verb_section(verb);
  return page;
}

}  // namespace tollimerra
