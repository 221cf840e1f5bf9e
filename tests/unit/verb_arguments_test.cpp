/*
 * Checks how the command line is turned into a request, and the small parsers around it. Tables of
 * argument lists go through the verb parser, which yields a request, a help text, or an error that
 * carries a message and the usage of the verb concerned. Separate tables cover durations, ISO
 * dates and the search for the word a mistyped one was meant to be. Expected texts are compared
 * literally or by their beginning, so changing the wording of a message or a usage line means
 * changing the rows here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/closest_word.hpp"
#include "cli/verb_arguments.hpp"
#include "core/duration.hpp"
#include "core/iso_date.hpp"

namespace tollimerra {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A row names only the fields its arguments should set. The others keep the defaults of the
// request and are compared too, so a row also shows that an option has no side effect beyond those
// listed.
TEST(VerbArguments, EveryVerbParsesItsArgumentsAndOptions) {
  struct Case {
    std::vector<std::string> arguments;
    VerbRequest expected;
  };
  // Asking for a timeout or for stapling implies waiting: "submit --timeout=2h a.dmg" expects wait
  // to be set although --wait is not given. Options may stand before or after the target, and a
  // value may follow as its own argument or after an equals sign.
  const std::vector<Case> cases = {
      {{"submit", "My App.app"}, {.verb = Verb::Submit, .target = "My App.app"}},
      {{"submit", "a.zip", "--wait", "--timeout", "90s", "--json"},
       {.verb = Verb::Submit, .target = "a.zip", .wait = true, .json = true, .timeout = seconds(90)}},
      {{"submit", "--timeout=2h", "a.dmg"},
       {.verb = Verb::Submit, .target = "a.dmg", .wait = true, .timeout = seconds(7200)}},
      {{"submit", "a.pkg", "--staple"}, {.verb = Verb::Submit, .target = "a.pkg", .wait = true, .staple = true}},
      // After "--" a path may begin with a dash.
      {{"submit", "--wait", "--", "-odd.zip"}, {.verb = Verb::Submit, .target = "-odd.zip", .wait = true}},
      {{"wait", "2efe2717-52ef-43a5-96dc-0797e4ca1041"},
       {.verb = Verb::Wait, .target = "2efe2717-52ef-43a5-96dc-0797e4ca1041"}},
      {{"wait", "id", "--timeout", "15m", "--json"},
       {.verb = Verb::Wait, .target = "id", .wait = true, .json = true, .timeout = seconds(900)}},
      // Without an id: the newest unfinished submission of this machine.
      {{"wait"}, {.verb = Verb::Wait}},
      {{"jobs", "--json"}, {.verb = Verb::Jobs, .json = true}},
      {{"history", "--all"}, {.verb = Verb::History, .all = true}},
      {{"status", "id"}, {.verb = Verb::CheckStatus, .target = "id"}},
      {{"status", "--json", "id"}, {.verb = Verb::CheckStatus, .target = "id", .json = true}},
      {{"history"}, {.verb = Verb::History}},
      {{"history", "--json"}, {.verb = Verb::History, .json = true}},
      {{"log", "id"}, {.verb = Verb::Log, .target = "id"}},
      {{"log", "id", "--output", "log.json"}, {.verb = Verb::Log, .target = "id", .output_file = "log.json"}},
      {{"staple", "My App.app"}, {.verb = Verb::Staple, .target = "My App.app"}},
      {{"validate", "My App.dmg"}, {.verb = Verb::Validate, .target = "My App.dmg"}},
      {{"keys", "list"}, {.verb = Verb::KeysList}},
      {{"keys", "add", "--key-id", "ABC123", "--issuer", "69a6de7e-0000", "--label", "CI key"},
       {.verb = Verb::KeysAdd, .key_id = "ABC123", .issuer_id = "69a6de7e-0000", .label = "CI key"}},
      {{"keys", "remove", "ABC123"}, {.verb = Verb::KeysRemove, .target = "ABC123"}},
      {{"keys", "use", "ABC123"}, {.verb = Verb::KeysUse, .target = "ABC123"}},
      {{"keys", "test"}, {.verb = Verb::KeysTest}},
      {{"keys", "test", "ABC123"}, {.verb = Verb::KeysTest, .target = "ABC123"}},
      {{"identities", "import", "Developer ID.p12"}, {.verb = Verb::IdentitiesImport, .target = "Developer ID.p12"}},
      {{"identities", "list"}, {.verb = Verb::IdentitiesList}},
      {{"identities", "list", "--json"}, {.verb = Verb::IdentitiesList, .json = true}},
      {{"identities", "remove", "507841B25BD50D081381995F96B0B98EDE59712E"},
       {.verb = Verb::IdentitiesRemove, .target = "507841B25BD50D081381995F96B0B98EDE59712E"}},
  };
  for (const Case& row : cases) {
    // Prints the argument list with any failure below, since the checks themselves do not say
    // which row they belong to.
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    auto parsed = parse_verb_arguments(row.arguments);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->verb, row.expected.verb);
    // An empty help text marks a request to be carried out; the help test further down relies on
    // the opposite.
    EXPECT_EQ(parsed->help_text, "");
    EXPECT_EQ(parsed->target, row.expected.target);
    EXPECT_EQ(parsed->wait, row.expected.wait);
    EXPECT_EQ(parsed->staple, row.expected.staple);
    EXPECT_EQ(parsed->json, row.expected.json);
    EXPECT_EQ(parsed->timeout, row.expected.timeout);
    EXPECT_EQ(parsed->output_file, row.expected.output_file);
    EXPECT_EQ(parsed->key_id, row.expected.key_id);
    EXPECT_EQ(parsed->issuer_id, row.expected.issuer_id);
    EXPECT_EQ(parsed->label, row.expected.label);
    EXPECT_EQ(parsed->all, row.expected.all);
  }
  EXPECT_TRUE(is_verb("submit"));
  // Only the first word is asked about, so "keys" and "identities" count as verbs here although
  // parsing them without a subcommand is refused.
  EXPECT_TRUE(is_verb("keys"));
  EXPECT_TRUE(is_verb("identities"));
  EXPECT_FALSE(is_verb("call"));
  EXPECT_FALSE(is_verb("serve"));
}

// The rows keep apart cases that look alike: an argument left out is "missing" while an empty one
// is "empty", and "--output" without a value is told from "--output=" with an empty one. An option
// known to one verb is still unknown to another, as --staple is for wait.
TEST(VerbArguments, BadCommandLinesAreRefusedWithTheVerbsUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    std::string usage;  // the usage's first line begins so
  };
  // A known verb is named in front of the message. An unknown subcommand is reported under the
  // program name alone and gets the usage of its group, which begins with the first subcommand:
  // list for keys, import for identities.
  const std::vector<Case> cases = {
      {{"submit"}, "tollimerra submit: PATH is missing", "usage: tollimerra submit PATH"},
      {{"submit", "a.zip", "b.zip"}, "tollimerra submit: unexpected argument \"b.zip\"", "usage: tollimerra submit"},
      {{"submit", "a.zip", "--timeout"}, "tollimerra submit: --timeout needs a value", "usage: tollimerra submit"},
      {{"submit", "a.zip", "--timeout", "ten"},
       "tollimerra submit: invalid duration \"ten\"",
       "usage: tollimerra submit"},
      {{"submit", "a.zip", "--timeout=0"},
       "tollimerra submit: invalid duration \"0\": must be longer than zero",
       "usage: tollimerra submit"},
      {{"submit", "a.zip", "--wait=yes"}, "tollimerra submit: --wait takes no value", "usage: tollimerra submit"},
      {{"submit", "a.zip", "--verbose"}, "tollimerra submit: unknown option --verbose", "usage: tollimerra submit"},
      {{"submit", ""}, "tollimerra submit: PATH is empty", "usage: tollimerra submit"},
      {{"wait", "a", "b"}, "tollimerra wait: unexpected argument \"b\"", "usage: tollimerra wait [ID]"},
      {{"jobs", "x"}, "tollimerra jobs: unexpected argument \"x\"", "usage: tollimerra jobs"},
      {{"wait", "id", "--timeout", "5d"}, "tollimerra wait: invalid duration \"5d\"", "usage: tollimerra wait"},
      {{"wait", "id", "--staple"}, "tollimerra wait: unknown option --staple", "usage: tollimerra wait"},
      {{"status"}, "tollimerra status: ID is missing", "usage: tollimerra status ID"},
      {{"status", "id", "--wait"}, "tollimerra status: unknown option --wait", "usage: tollimerra status"},
      {{"history", "extra"}, "tollimerra history: unexpected argument \"extra\"", "usage: tollimerra history"},
      {{"log", "id", "--output"}, "tollimerra log: --output needs a value", "usage: tollimerra log"},
      {{"log", "id", "--output="}, "tollimerra log: --output needs a file name", "usage: tollimerra log"},
      {{"log"}, "tollimerra log: ID is missing", "usage: tollimerra log"},
      {{"staple"}, "tollimerra staple: PATH is missing", "usage: tollimerra staple PATH"},
      {{"validate", "a", "b"}, "tollimerra validate: unexpected argument \"b\"", "usage: tollimerra validate"},
      {{"keys"}, "tollimerra keys: a subcommand is missing", "usage: tollimerra keys list"},
      {{"keys", "rotate"}, "tollimerra: unknown command \"keys rotate\"", "usage: tollimerra keys list"},
      {{"keys", "add", "--key-id", "A", "--issuer", "I"},
       "tollimerra keys add: --label is missing",
       "usage: tollimerra keys add"},
      {{"keys", "add", "--key-id", "A", "--label", "L", "--issuer"},
       "tollimerra keys add: --issuer needs a value",
       "usage: tollimerra keys add"},
      // The key text never comes as an argument.
      {{"keys", "add", "--key-id", "A", "--issuer", "I", "--label", "L", "--key", "x"},
       "tollimerra keys add: unknown option --key",
       "usage: tollimerra keys add"},
      {{"keys", "remove"}, "tollimerra keys remove: ID is missing", "usage: tollimerra keys remove ID"},
      {{"keys", "use"}, "tollimerra keys use: ID is missing", "usage: tollimerra keys use ID"},
      {{"keys", "test", "A", "B"}, "tollimerra keys test: unexpected argument \"B\"", "usage: tollimerra keys test"},
      {{"identities"}, "tollimerra identities: a subcommand is missing", "usage: tollimerra identities import"},
      {{"identities", "add"}, "tollimerra: unknown command \"identities add\"", "usage: tollimerra identities import"},
      {{"identities", "import"},
       "tollimerra identities import: FILE.p12 is missing",
       "usage: tollimerra identities import FILE.p12"},
      // The password never comes as an argument.
      {{"identities", "import", "a.p12", "--password", "x"},
       "tollimerra identities import: unknown option --password",
       "usage: tollimerra identities import"},
      {{"identities", "list", "--wait"},
       "tollimerra identities list: unknown option --wait",
       "usage: tollimerra identities list"},
      {{"identities", "remove"},
       "tollimerra identities remove: SHA1 is missing",
       "usage: tollimerra identities remove SHA1"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    auto parsed = parse_verb_arguments(row.arguments);
    ASSERT_FALSE(parsed.has_value());
    // Matching the beginning leaves room for an explanation after the quoted part, as the duration
    // errors have in some cases.
    EXPECT_THAT(parsed.error().message, StartsWith(row.message));
    EXPECT_THAT(parsed.error().usage, StartsWith(row.usage));
    // The usage ends its own last line, so a caller can print it as it is.
    EXPECT_TRUE(parsed.error().usage.ends_with('\n'));
  }
}

// Help is given even where the rest of the line would be refused: "submit" lacks its path, and
// --verbose is an unknown option in the test above, yet both succeed here.
TEST(VerbArguments, HelpWinsOverEverythingElseOnTheLine) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"submit", "--help"},
                                             {"submit", "--verbose", "-h"},
                                             {"wait", "--help"},
                                             {"status", "--help"},
                                             {"history", "--help"},
                                             {"log", "--help"},
                                             {"staple", "--help"},
                                             {"validate", "--help"},
                                             {"keys", "add", "--help"},
                                             {"keys", "remove", "--help"},
                                             {"keys", "use", "--help"},
                                             {"keys", "test", "--help"},
                                             {"keys", "list", "--help"},
                                             {"identities", "import", "--help"},
                                             {"identities", "list", "--help"},
                                             {"identities", "remove", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    auto parsed = parse_verb_arguments(arguments);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    // The verbs of the two groups consist of two words, and their help has to begin with both of
    // them.
    std::string words =
        arguments[0] == "keys" || arguments[0] == "identities" ? arguments[0] + " " + arguments[1] : arguments[0];
    EXPECT_THAT(parsed->help_text, StartsWith("usage: tollimerra " + words));
  }
  // Without a subcommand, --help describes the whole group on one line, where the same word
  // without --help is an error.
  auto keys = parse_verb_arguments({"keys", "--help"});
  ASSERT_TRUE(keys.has_value());
  EXPECT_THAT(keys->help_text, HasSubstr("list | add | remove ID | use ID | test [ID]"));
  auto identities = parse_verb_arguments({"identities", "--help"});
  ASSERT_TRUE(identities.has_value());
  EXPECT_THAT(identities->help_text, HasSubstr("import FILE.p12 | list [--json] | remove SHA1"));
  // The synopsis lists the verbs with their options; the newline in the expected text proves that
  // nothing follows --json on that line.
  EXPECT_THAT(verb_synopsis(), HasSubstr("tollimerra identities import FILE.p12 [--json]\n"));
  EXPECT_THAT(verb_synopsis(), HasSubstr("tollimerra identities list [--json]\n"));
  EXPECT_THAT(verb_synopsis(), HasSubstr("tollimerra identities remove SHA1 [--json]\n"));
  EXPECT_THAT(verb_synopsis(), HasSubstr("tollimerra submit PATH [--wait] [--timeout DURATION] [--staple] [--json]"));
  EXPECT_THAT(verb_synopsis(), HasSubstr("tollimerra keys test [ID]"));
}

// A duration is a whole number with one optional unit, s, m or h in lower case, and a bare number
// means seconds. Signs, spaces, fractions, other units and combinations such as "1h30m" are
// refused.
TEST(Duration, UnitsAndPlainSecondsAndRefusals) {
  struct Case {
    std::string text;
    // Zero can stand for a refusal because a duration of zero is itself refused, so no accepted
    // row could need it.
    long long seconds;  // 0: refused
  };
  // The upper limit is 8784 hours, which is 366 days: that row passes and 8785 hours does not. The
  // number of twenty nines is too large for 64 bits and must be refused, not wrapped round to a
  // small value.
  const std::vector<Case> cases = {
      {"90s", 90},  {"15m", 900},
      {"2h", 7200}, {"600", 600},
      {"1", 1},     {"8784h", 8784 * 3600},
      {"", 0},      {"s", 0},
      {"0", 0},     {"0m", 0},
      {"-5s", 0},   {"+5s", 0},
      {"1.5h", 0},  {"5 m", 0},
      {" 5m", 0},   {"5d", 0},
      {"5M", 0},    {"10ms", 0},
      {"8785h", 0}, {"99999999999999999999", 0},
      {"1h30m", 0},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_duration(text);
    if (expected == 0) {
      ASSERT_FALSE(parsed.has_value());
      // The error quotes the text exactly as given, which also holds for an empty one.
      EXPECT_THAT(parsed.error().text, StartsWith("invalid duration \"" + text + "\""));
    } else {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->count(), expected);
    }
  }
  // 3900 seconds are one hour and 300 seconds, so "1h 5m". Parts that are zero are dropped, even
  // in the middle: 7201 gives "2h 1s" with no minutes. Zero as a whole still has to print
  // something, hence "0s".
  EXPECT_EQ(describe_duration(seconds(3900)), "1h 5m");
  EXPECT_EQ(describe_duration(seconds(42)), "42s");
  EXPECT_EQ(describe_duration(seconds(0)), "0s");
  EXPECT_EQ(describe_duration(seconds(7201)), "2h 1s");
}

}  // namespace
}  // namespace tollimerra

namespace tollimerra {
namespace {

// Dates as --since takes them, compared with the milliseconds since 1970
// that `date -u -d … +%s%3N` gives for the same moment.
TEST(IsoDate, DatesAndDateTimesWithZonesAndRefusals) {
  // Despite its name, the field `seconds` holds milliseconds; an empty value means the text must
  // be refused.
  struct Case {
    std::string text;
    std::optional<long long> seconds;
  };
  // A time without a zone is read as UTC. An offset is taken off the local time: 11:30:15+02:00
  // and 04:00:15-0530 are both 09:30:15 UTC and share one value. Digits past the millisecond are
  // cut and not rounded, so .0019 adds 1. Refused are days and months that do not exist, hour 24,
  // minute 60, an hour without minutes, single-digit fields and anything after the zone.
  const std::vector<Case> cases = {
      {"2026-12-01", 1796083200000},
      {"2026-12-01T09:30", 1796117400000},
      {"2026-12-01T09:30:15Z", 1796117415000},
      {"2026-12-01T09:30:15.25Z", 1796117415250},
      {"2026-12-01T09:30:15.0019Z", 1796117415001},
      {"2026-12-01T11:30:15+02:00", 1796117415000},
      {"2026-12-01T04:00:15-0530", 1796117415000},
      {"2024-02-29", 1709164800000},
      {"2026-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-01T24:00", std::nullopt},
      {"2026-12-01T09:60", std::nullopt},
      {"2026-12-01T09:30:15Zjunk", std::nullopt},
      {"2026-12-01T09", std::nullopt},
      {"2026-1-1", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_iso8601(row.text);
    // Compares presence on both sides, so it catches a text accepted by mistake as well as one
    // refused by mistake. The value is compared only when there is one.
    ASSERT_EQ(parsed.has_value(), row.seconds.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->time_since_epoch().count(), *row.seconds);
    }
  }
}

// A suggestion is made only for a near miss. A word far from all known ones gets none, since a
// wrong guess would mislead more than it helps.
TEST(ClosestWord, ASlipOfTheFingersIsNamedAndAnotherWordIsNot) {
  const std::vector<std::string_view> known = {"submit", "status", "staple", "history", "--json", "--key", "--key-id"};
  // Swapping two neighbouring letters counts once. Counted as two replacements it would be 2, and
  // such common slips would look less close than they are.
  EXPECT_EQ(edit_distance("sumbit", "submit"), 1u) << "a swap is one edit";
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(closest_word("sumbit", known), "submit");
  EXPECT_EQ(closest_word("stauts", known), "status");
  EXPECT_EQ(closest_word("histroy", known), "history");
  EXPECT_EQ(closest_word("--jsn", known), "--json");
  // Two known words are near: "--key-id" is one insertion away and "--key" two deletions, so the
  // smaller distance has to win over the earlier place in the list.
  EXPECT_EQ(closest_word("--keyid", known), "--key-id");
  EXPECT_EQ(closest_word("frobnicate", known), std::nullopt);
  EXPECT_EQ(closest_word("--verbose", known), std::nullopt);
}

}  // namespace
}  // namespace tollimerra
