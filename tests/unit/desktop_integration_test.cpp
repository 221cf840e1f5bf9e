#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/completion_words.hpp"
#include "cli/manual_page.hpp"
#include "cli/opened_file.hpp"
#include "cli/verb_arguments.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view program_forms =
    "usage:\n"
    "  tollimerra [FILE]               open the application window\n"
    "  tollimerra serve [--port N]     serve the UI\n"
    "  tollimerra --version | --help\n";

// What `tollimerra ARGUMENTS` hands to the window: only one argument that
// is an address or names an existing file, made absolute.
TEST(OpenedFile, OnlyOneExistingFileOrFileAddressIsOpened) {
  const testing::TempDirectory directory;
  testing::write_file(directory / "My App.dmg", "x");
  testing::write_file(directory / "-dashed.zip", "x");
  std::filesystem::create_directory(directory / "sub");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory.path());
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"My App.dmg"}, directory.file("My App.dmg")},
      {{"./sub/../My App.dmg"}, directory.file("My App.dmg")},
      {{directory.file("My App.dmg")}, directory.file("My App.dmg")},
      {{"file:///home/me/Tool%20Kit.pkg"}, "file:///home/me/Tool%20Kit.pkg"},
      // A mistyped verb stays a usage error, and an option is never a file.
      {{"sumbit"}, std::nullopt},
      {{"-dashed.zip"}, std::nullopt},
      {{""}, std::nullopt},
      {{"My App.dmg", "My App.dmg"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.arguments.empty() ? "(none)" : row.arguments.front());
    EXPECT_EQ(file_to_open(row.arguments), row.expected);
  }
  std::filesystem::current_path(previous);
}

// Every verb has its section with its synopsis and one tagged paragraph per
// option line of its --help, written so that roff shows the text as it is.
TEST(ManualPage, EveryVerbAndOptionOfTheHelpHasItsPlaceInRoff) {
  const std::string page = manual_page(program_forms, "1.2.3");
  EXPECT_THAT(page, HasSubstr(".TH TOLLIMERRA 1 \"\" \"Tollimerra 1.2.3\""));
  EXPECT_THAT(page, HasSubstr(".TP\n.B tollimerra serve [\\-\\-port N]\nserve the UI\n"));
  for (const VerbDescription& verb : verb_descriptions()) {
    std::string synopsis;
    for (const char character : verb.synopsis)
      synopsis += character == '-' ? std::string("\\-") : std::string(1, character);
    EXPECT_THAT(page, HasSubstr(".SS \"" + synopsis + "\"\n"));
  }
  EXPECT_THAT(page, HasSubstr(".TP\n.B \\-\\-timeout DURATION\ngive up waiting after this long"));
  // No line of text may start a roff request by accident, and no bare
  // hyphen is left to be set as a typographic one.
  for (std::size_t start = 0; start < page.size();) {
    const std::size_t end = page.find('\n', start);
    const std::string line = page.substr(start, end - start);
    start = end + 1;
    if (line.starts_with('.')) {
      EXPECT_THAT(line, ::testing::MatchesRegex("\\.(TH|SH|SS|TP|B|PP|nf|fi)( .*)?")) << line;
    }
    EXPECT_THAT(line, Not(::testing::ContainsRegex("[^\\\\]-"))) << line;
  }
}

// Completion offers what the parser takes: each verb's options and --help,
// the program's own words, and the subcommands of each group.
TEST(CompletionWords, TheCommandsAreThoseOfTheUsageAndTheVerbTable) {
  const std::vector<CompletedCommand> commands = completed_commands(program_forms);
  EXPECT_EQ(first_words(commands), (std::vector<std::string>{"serve", "--version", "--help", "submit", "wait", "status",
                                                             "history", "log", "staple", "validate", "jobs", "keys",
                                                             "identities", "sign", "verify", "help", "version"}));
  EXPECT_EQ(group_words(commands, "keys"), (std::vector<std::string>{"list", "add", "remove", "use", "test"}));
  EXPECT_EQ(group_words(commands, "identities"), (std::vector<std::string>{"import", "list", "remove"}));
  const auto command = [&](std::string_view words) {
    return *std::ranges::find(commands, words, &CompletedCommand::words);
  };
  EXPECT_EQ(command("serve").options.front().name, "--port");
  const CompletedCommand sign = command("sign");
  EXPECT_EQ(sign.positional, ArgumentCompletion::Files);
  std::vector<std::string> sign_options;
  for (const CompletedOption& option : sign.options) sign_options.push_back(option.name);
  EXPECT_EQ(sign_options,
            (std::vector<std::string>{"--identity", "--entitlements", "--timestamp-url", "--json", "--help"}));
  EXPECT_EQ(sign.options[0].value, ArgumentCompletion::Identities);
  EXPECT_EQ(sign.options[1].value, ArgumentCompletion::Files);
  EXPECT_EQ(command("identities remove").positional, ArgumentCompletion::Identities);
  EXPECT_EQ(command("keys use").positional, ArgumentCompletion::Keys);
  EXPECT_EQ(command("wait").positional, ArgumentCompletion::Nothing);
  const CompletedCommand history = command("history");
  const auto key = std::ranges::find(history.options, "--key", &CompletedOption::name);
  ASSERT_NE(key, history.options.end());
  EXPECT_EQ(key->value, ArgumentCompletion::Files);
}

}  // namespace
}  // namespace tollimerra
