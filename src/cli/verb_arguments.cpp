/*
 * Turns the words of a command line into a VerbRequest, or into a UsageFailure with a message, the
 * usage to show and whether JSON was asked for. A table of verb specs is at the centre:
 * parse_verb_arguments finds the spec by its words, parse_with checks options and positionals
 * against it, and apply_option stores each option in the request. The same table yields the usage
 * texts, the synopsis, the suggestions for mistyped words and the verb descriptions. Group words
 * such as `keys` need a second word before the lookup, and `help VERB` is parsed again as `VERB
 * --help`.
 */
#include "cli/verb_arguments.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <utility>

#include "cli/closest_word.hpp"
#include "core/duration.hpp"
#include "core/iso_date.hpp"

namespace tollimerra {
namespace {

// A Flag is refused when written with `=value`; a Value takes the text after the `=` or else the
// whole next argument.
enum class OptionKind { Flag, Value };

// The name includes its dashes, as parse_with compares it with the argument's text up to any `=`.
// The view does not own its text; the string literals used here last as long as the program.
struct OptionSpec {
  std::string_view name;
  OptionKind kind;
};

// How each verb is written. The options a verb does not list are refused.
struct VerbSpec {
  Verb verb;
  // A group word and its subcommand are joined by exactly one space, because parse_verb_arguments
  // joins two arguments that way before it compares.
  std::string_view words;  // "submit", "keys add"
  // Holds no final line feed: verb_usage and verb_synopsis add their own.
  std::string_view synopsis;
  std::string_view description;
  // Names of the positional arguments, in order; a name in brackets may be
  // left out.
  std::vector<std::string_view> positionals;
  // --help and -h are not listed, as parse_with looks for them before it reads options, and it
  // adds --help to the suggestions itself.
  std::vector<OptionSpec> options;
};

// Built on the first call, so it is ready whenever verb_specs() fills its own table from it.
const std::vector<OptionSpec>& key_options() {
  static const std::vector<OptionSpec> options = {
      {"--key", OptionKind::Value}, {"--key-id", OptionKind::Value}, {"--issuer", OptionKind::Value}};
  return options;
}

// Takes the list by value and appends to that copy, so the key options come after the verb's own.
// A verb given these options also belongs in talks_to_service, or the check that the three come
// together is skipped and command_line_key returns nothing for it.
std::vector<OptionSpec> with_key_options(std::vector<OptionSpec> options) {
  options.insert(options.end(), key_options().begin(), key_options().end());
  return options;
}

// Built once and then only read, so references and pointers into it stay valid. The order is
// visible: verb_synopsis and verb_descriptions follow it, and the first entry of a group supplies
// the verb for that group's help. A new verb needs an entry here before spec_of may be asked for
// it, and each new option needs a branch in apply_option.
const std::vector<VerbSpec>& verb_specs() {
  static const std::vector<VerbSpec> specs = {
      {Verb::Submit,
       "submit",
       "tollimerra submit PATH [--wait] [--timeout DURATION] [--staple] [--json] [--quiet] [--key FILE --key-id ID "
       "--issuer UUID]",
       "Submits a bundle, disk image, package or zip archive and prints the submission id on the first line.\n"
       "  --wait              follow the submission to its verdict\n"
       "  --timeout DURATION  give up waiting after this long (90s, 15m, 2h or seconds; default 60m)\n"
       "  --staple            staple the ticket to PATH (an .app, .dmg or .pkg) once accepted; waits as --wait does\n"
       "  --json              print one JSON object instead of lines, failures included\n"
       "  --quiet             show no progress, only the results and failures\n"
       "  --key FILE          the API key's .p8 file; with --key-id and --issuer it wins over TOLLIMERRA_API_KEY\n"
       "  --key-id ID         the API key's identifier (with --key)\n"
       "  --issuer UUID       the API key's issuer (with --key)\n"
       "Exit status: 0 accepted (or submitted, without --wait), 1 failed or Invalid,\n"
       "2 bad usage, 3 still in progress when the time limit passed.\n"
       "Example: tollimerra submit MyApp.zip --wait --timeout 30m\n"
       "Example: tollimerra submit MyApp.dmg --staple --json",
       {"PATH"},
       with_key_options({{"--wait", OptionKind::Flag},
                         {"--timeout", OptionKind::Value},
                         {"--staple", OptionKind::Flag},
                         {"--json", OptionKind::Flag},
                         {"--quiet", OptionKind::Flag}})},
      {Verb::Wait,
       "wait",
       "tollimerra wait [ID] [--timeout DURATION] [--json] [--quiet] [--key FILE --key-id ID --issuer UUID]",
       "Follows a submission to its verdict. Without ID, takes up the newest submission of this machine\n"
       "that has not ended (finishing an upload that was cut off) and follows it; when none is left,\n"
       "answers the verdict of the newest one.\n"
       "  --timeout DURATION  give up after this long (90s, 15m, 2h or seconds; default 60m)\n"
       "  --json              print one JSON object instead of lines, failures included\n"
       "  --quiet             show no progress, only the results and failures\n"
       "  --key FILE          the API key's .p8 file; with --key-id and --issuer it wins over TOLLIMERRA_API_KEY\n"
       "  --key-id ID         the API key's identifier (with --key)\n"
       "  --issuer UUID       the API key's issuer (with --key)\n"
       "Exit status: 0 Accepted, 1 failed or Invalid, 2 bad usage, 3 still in progress at the time limit.\n"
       "Example: tollimerra wait 2efe2717-52ef-43a5-96dc-0797e4ca1041 --timeout 2h\n"
       "Example: tollimerra wait",
       {"[ID]"},
       with_key_options(
           {{"--timeout", OptionKind::Value}, {"--json", OptionKind::Flag}, {"--quiet", OptionKind::Flag}})},
      {Verb::CheckStatus,
       "status",
       "tollimerra status ID [--json] [--key FILE --key-id ID --issuer UUID]",
       "Prints a submission's status: Accepted, Invalid or In Progress.\n"
       "  --json              print one JSON object instead of lines, failures included\n"
       "  --key FILE          the API key's .p8 file; with --key-id and --issuer it wins over TOLLIMERRA_API_KEY\n"
       "  --key-id ID         the API key's identifier (with --key)\n"
       "  --issuer UUID       the API key's issuer (with --key)\n"
       "Exit status: 0 answered, 1 failed, 2 bad usage.\n"
       "Example: tollimerra status 2efe2717-52ef-43a5-96dc-0797e4ca1041 --json",
       {"ID"},
       with_key_options({{"--json", OptionKind::Flag}})},
      {Verb::History,
       "history",
       "tollimerra history [--all] [--limit N] [--since DATE] [--json] [--key FILE --key-id ID --issuer UUID]",
       "Lists the account's submissions, newest first: id, status, date and name.\n"
       "  --all               add this machine's submissions the service's latest 100 leave out (marked \"local\")\n"
       "  --limit N           list at most N submissions\n"
       "  --since DATE        list only those created at or after DATE (2026-12-01 or 2026-12-01T09:30:00Z)\n"
       "  --json              print one JSON object instead of lines, failures included\n"
       "  --key FILE          the API key's .p8 file; with --key-id and --issuer it wins over TOLLIMERRA_API_KEY\n"
       "  --key-id ID         the API key's identifier (with --key)\n"
       "  --issuer UUID       the API key's issuer (with --key)\n"
       "Exit status: 0 listed, 1 failed, 2 bad usage.\n"
       "Example: tollimerra history --since 2026-12-01 --limit 10",
       {},
       with_key_options({{"--all", OptionKind::Flag},
                         {"--limit", OptionKind::Value},
                         {"--since", OptionKind::Value},
                         {"--json", OptionKind::Flag}})},
      {Verb::Log,
       "log",
       "tollimerra log ID [--output FILE] [--json] [--key FILE --key-id ID --issuer UUID]",
       "Prints a submission's developer log exactly as the service sent it, or writes it to FILE.\n"
       "  --output FILE       write the log to FILE instead of standard output\n"
       "  --json              tell failures (and, with --output, success) as one JSON object\n"
       "  --key FILE          the API key's .p8 file; with --key-id and --issuer it wins over TOLLIMERRA_API_KEY\n"
       "  --key-id ID         the API key's identifier (with --key)\n"
       "  --issuer UUID       the API key's issuer (with --key)\n"
       "Exit status: 0 written, 1 failed, 2 bad usage.\n"
       "Example: tollimerra log 2efe2717-52ef-43a5-96dc-0797e4ca1041 --output log.json",
       {"ID"},
       with_key_options({{"--output", OptionKind::Value}, {"--json", OptionKind::Flag}})},
      {Verb::Staple,
       "staple",
       "tollimerra staple PATH [--json] [--quiet]",
       "Staples the notarization ticket to a bundle, disk image or package.\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "  --quiet             show no progress, only the result and failures\n"
       "Exit status: 0 stapled, 1 failed, 2 bad usage.\n"
       "Example: tollimerra staple MyApp.app",
       {"PATH"},
       {{"--json", OptionKind::Flag}, {"--quiet", OptionKind::Flag}}},
      {Verb::Validate,
       "validate",
       "tollimerra validate PATH [--json]",
       "Checks the ticket stapled to PATH; exit status 0 when it is valid, 1 when not.\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "Example: tollimerra validate MyApp.dmg",
       {"PATH"},
       {{"--json", OptionKind::Flag}}},
      {Verb::Jobs,
       "jobs",
       "tollimerra jobs [--json]",
       "Lists this machine's submissions that have not ended, oldest first: id (\"-\" before the service\n"
       "made one), status, date, name and file. `tollimerra wait` takes up the newest.\n"
       "  --json              print one JSON object instead of lines, failures included\n"
       "Exit status: 0 listed, 1 failed, 2 bad usage.\n"
       "Example: tollimerra jobs --json",
       {},
       {{"--json", OptionKind::Flag}}},
      {Verb::KeysList,
       "keys list",
       "tollimerra keys list [--json]",
       "Lists the API keys; the active one is marked.\n"
       "  --json              print one JSON object instead of lines, failures included\n"
       "Example: tollimerra keys list --json",
       {},
       {{"--json", OptionKind::Flag}}},
      {Verb::KeysAdd,
       "keys add",
       "tollimerra keys add --key-id ID --issuer UUID --label TEXT [--json] < AuthKey_ID.p8",
       "Stores an API key in the keychain; its private key text is read from standard input.\n"
       "  --key-id ID         the key's identifier, as App Store Connect shows it\n"
       "  --issuer UUID       the key's issuer\n"
       "  --label TEXT        a name to tell the key by\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "Example: tollimerra keys add --key-id ABC123DEFG --issuer 69a6de7e-0000-47e3-e053-5b8c7c11a4d1 "
       "--label CI < AuthKey_ABC123DEFG.p8",
       {},
       {{"--key-id", OptionKind::Value},
        {"--issuer", OptionKind::Value},
        {"--label", OptionKind::Value},
        {"--json", OptionKind::Flag}}},
      {Verb::KeysRemove,
       "keys remove",
       "tollimerra keys remove ID [--json]",
       "Deletes an API key from the keychain; an ID the keychain does not hold is a failure.\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "Example: tollimerra keys remove ABC123DEFG",
       {"ID"},
       {{"--json", OptionKind::Flag}}},
      {Verb::KeysUse,
       "keys use",
       "tollimerra keys use ID [--json]",
       "Makes an API key the active one; an ID the keychain does not hold is a failure.\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "Example: tollimerra keys use ABC123DEFG",
       {"ID"},
       {{"--json", OptionKind::Flag}}},
      {Verb::KeysTest,
       "keys test",
       "tollimerra keys test [ID] [--json] [--key FILE --key-id ID --issuer UUID]",
       "Checks an API key (the active one when no ID is given) against the App Store Connect API.\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "  --key FILE          the API key's .p8 file; with --key-id and --issuer it wins over TOLLIMERRA_API_KEY\n"
       "  --key-id ID         the API key's identifier (with --key)\n"
       "  --issuer UUID       the API key's issuer (with --key)\n"
       "Example: tollimerra keys test\n"
       "Example: tollimerra keys test --key AuthKey_ABC123DEFG.p8 --key-id ABC123DEFG --issuer "
       "69a6de7e-0000-47e3-e053-5b8c7c11a4d1",
       {"[ID]"},
       with_key_options({{"--json", OptionKind::Flag}})},
      {Verb::IdentitiesImport,
       "identities import",
       "tollimerra identities import FILE.p12 [--json]",
       "Imports the Developer ID signing identity of a .p12 file into the keychain and prints its SHA-1 and name.\n"
       "The password is TOLLIMERRA_SIGN_P12_PASSWORD when it is set; otherwise it is read from standard input\n"
       "(its first line), or asked for without echo when standard input is a terminal.\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "Example: tollimerra identities import DeveloperID.p12",
       {"FILE.p12"},
       {{"--json", OptionKind::Flag}}},
      {Verb::IdentitiesList,
       "identities list",
       "tollimerra identities list [--json]",
       "Lists the signing identities, the one TOLLIMERRA_SIGN_P12 names first: SHA-1, kind, end of validity, name.\n"
       "  --json              print one JSON object instead of lines, failures included\n"
       "Example: tollimerra identities list",
       {},
       {{"--json", OptionKind::Flag}}},
      {Verb::IdentitiesRemove,
       "identities remove",
       "tollimerra identities remove SHA1 [--json]",
       "Deletes a signing identity, named by its SHA-1, from the keychain.\n"
       "  --json              print one JSON object instead of a line, failures included\n"
       "Example: tollimerra identities remove 507841B25BD50D081381995F96B0B98EDE59712E",
       {"SHA1"},
       {{"--json", OptionKind::Flag}}},
      {Verb::Sign,
       "sign",
       "tollimerra sign PATH [--identity NAME|SHA1] [--entitlements FILE] [--timestamp-url URL] [--json]",
       "Signs a Mach-O file (thin or universal) for Developer ID distribution: hardened runtime, secure timestamp.\n"
       "  --identity NAME|SHA1   the signing identity (default: the only one there is)\n"
       "  --entitlements FILE    the entitlements property list (default: keep those the file carries)\n"
       "  --timestamp-url URL    the RFC 3161 timestamp service (default: TOLLIMERRA_TIMESTAMP_URL, else Apple's)\n"
       "  --json                 print one JSON object instead of a line, failures included\n"
       "Exit status: 0 signed, 1 failed, 2 bad usage.\n"
       "Example: tollimerra sign MyApp.app/Contents/MacOS/MyApp --entitlements MyApp.entitlements",
       {"PATH"},
       {{"--identity", OptionKind::Value},
        {"--entitlements", OptionKind::Value},
        {"--timestamp-url", OptionKind::Value},
        {"--json", OptionKind::Flag}}},
      {Verb::Verify,
       "verify",
       "tollimerra verify PATH [--json]",
       "Verifies the code signature of a Mach-O file: every page, the signature, its chain and its timestamp.\n"
       "  --json  print one JSON object instead of lines, failures included\n"
       "Exit status: 0 valid, 1 not valid or not readable, 2 bad usage.\n"
       "Example: tollimerra verify MyApp.app/Contents/MacOS/MyApp",
       {"PATH"},
       {{"--json", OptionKind::Flag}}},
      {Verb::Help,
       "help",
       "tollimerra help [VERB]",
       "Prints the usage of every verb, or of VERB alone, as --help does.\n"
       "Example: tollimerra help submit\n"
       "Example: tollimerra help keys add",
       {"[VERB]"},
       {}},
      {Verb::Version,
       "version",
       "tollimerra version",
       "Prints the program's version, as --version does.\n"
       "Example: tollimerra version",
       {},
       {}},
  };
  return specs;
}

// The result of the search is dereferenced without a test, so the verb must have an entry in the
// table.
const VerbSpec& spec_of(Verb verb) {
  const auto& specs = verb_specs();
  return *std::ranges::find(specs, verb, &VerbSpec::verb);
}

// The verbs written as a group word and a subcommand, with the group's usage.
struct VerbGroup {
  std::string_view word;
  std::string_view usage;
};

// These texts are written by hand and not drawn from verb_specs(), so a subcommand added there has
// to be added here as well. The group word must equal the first word of its verbs, as `keys` does
// in "keys add".
constexpr std::array<VerbGroup, 2> verb_groups = {{
    {"keys",
     "usage: tollimerra keys list | add | remove ID | use ID | test [ID]\n"
     "Run `tollimerra keys SUBCOMMAND --help` for one of them.\n"},
    {"identities",
     "usage: tollimerra identities import FILE.p12 | list [--json] | remove SHA1\n"
     "Run `tollimerra identities SUBCOMMAND --help` for one of them.\n"},
}};

// A null pointer means the word is no group, which callers use as the test for a verb of one word.
const VerbGroup* group_of(std::string_view word) {
  const auto found = std::ranges::find(verb_groups, word, &VerbGroup::word);
  return found == verb_groups.end() ? nullptr : &*found;
}

// Compares the whole argument, so `--help=x` is not a request for help and ends as an unknown
// option.
bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

bool is_json(std::string_view argument) { return argument == "--json"; }

std::string command_name(const VerbSpec& spec) { return "tollimerra " + std::string(spec.words); }

// " (did you mean \"submit\"?)" when a known word is close to the mistyped
// one; nothing otherwise.
std::string did_you_mean(std::string_view typed, const std::vector<std::string_view>& known) {
  // The typed word and the known words must have the same form: options with their dashes,
  // subcommands with their group word in front.
  const auto meant = closest_word(typed, known);
  return meant ? "; did you mean \"" + std::string(*meant) + "\"?" : std::string();
}

// Sets what an option means on the request; the value was checked present.
std::expected<void, std::string> apply_option(VerbRequest& request, std::string_view name, const std::string& value) {
  if (name == "--wait") {
    request.wait = true;
  } else if (name == "--staple") {
    // A ticket can be stapled only after the verdict, so --staple turns waiting on even without
    // --wait.
    request.staple = true;
    request.wait = true;
  } else if (name == "--json") {
    request.json = true;
  } else if (name == "--all") {
    request.all = true;
  } else if (name == "--quiet") {
    request.quiet = true;
  } else if (name == "--timeout") {
    // The parser's own message is passed on, and parse_with puts the command's name in front of
    // it. A time limit makes sense only while waiting, so it turns waiting on as well.
    auto limit = parse_duration(value);
    if (!limit) return std::unexpected(limit.error().text);
    request.timeout = *limit;
    request.wait = true;
  } else if (name == "--output") {
    if (value.empty()) return std::unexpected(std::string("--output needs a file name"));
    request.output_file = value;
  } else if (name == "--limit") {
    std::size_t limit = 0;
    // The whole value must be digits: "10" gives 10, "10x" stops before its end, "-5" and "" do
    // not parse, and a number too large for size_t is reported as an error. Zero parses and is
    // therefore refused separately.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
    if (error != std::errc() || end != value.data() + value.size() || value.empty() || limit == 0) {
      return std::unexpected("--limit takes a whole number of submissions above zero, not \"" + value + "\"");
    }
    request.limit = limit;
  } else if (name == "--since") {
    request.since = parse_iso8601(value);
    // An unreadable date leaves the field empty, which serves as the failure test; the request is
    // dropped with it.
    if (!request.since) {
      return std::unexpected(
          "--since takes an ISO 8601 date or date and time (2026-12-01 or 2026-12-01T09:30:00Z), "
          "not \"" +
          value + "\"");
    }
  } else if (name == "--key") {
    if (value.empty()) return std::unexpected(std::string("--key needs the path of the .p8 file"));
    request.key_file = value;
  } else if (name == "--key-id") {
    request.key_id = value;
  } else if (name == "--issuer") {
    request.issuer_id = value;
  } else if (name == "--label") {
    request.label = value;
  } else if (name == "--identity" || name == "--entitlements" || name == "--timestamp-url") {
    if (value.empty()) return std::unexpected(std::string(name) + " needs a value");
    // A reference to the chosen field, not a copy, so the assignment below changes the request
    // itself.
    auto& setting = name == "--identity"       ? request.identity
                    : name == "--entitlements" ? request.entitlements
                                               : request.timestamp_url;
    setting = value;
  }
  // A name without a branch above also ends here, accepted and without effect, so a new entry in
  // the table needs its branch in this function. When an option is given twice, the later value
  // replaces the earlier: `--limit 5 --limit 10` lists at most 10.
  return {};
}

// Reads everything after the verb's words in one pass, then checks what can be judged only once
// all arguments are known: the number of positionals and the options that belong together. The
// first problem found ends the parse, and the partly filled request is not returned.
std::expected<VerbRequest, UsageFailure> parse_with(const VerbSpec& spec, std::span<const std::string> arguments) {
  // Looked up before the loop, so that a refusal is told as JSON even when --json stands after the
  // argument that caused it.
  const bool json = std::ranges::any_of(arguments, is_json);
  // Every refusal in this function goes through here, so each message begins with the command's
  // name and brings that verb's usage along.
  const auto refuse = [&](const std::string& message) {
    return std::unexpected(UsageFailure{command_name(spec) + ": " + message, verb_usage(spec.verb), json});
  };
  VerbRequest request{.verb = spec.verb};
  // Help is answered before any check, so `submit --help` works without the PATH that `submit`
  // otherwise requires.
  if (std::ranges::any_of(arguments, is_help)) {
    request.help_text = verb_usage(spec.verb);
    return request;
  }

  std::vector<std::string> positionals;
  bool options_ended = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // A lone `-` counts as a positional. After `--` everything does, which lets a file name begin
    // with a dash: `submit -- -build.zip` gives the target "-build.zip".
    if (options_ended || !argument.starts_with("-") || argument == "-") {
      positionals.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // Only the first `=` separates, so a value may contain more of them. Without one, equals is
    // npos and substr() takes the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(0, equals);
    const auto option = std::ranges::find(spec.options, name, &OptionSpec::name);
    if (option == spec.options.end()) {
      std::vector<std::string_view> known = {"--help"};
      // Suggestions come from this verb's own options, so an option that only another verb takes
      // is not proposed.
      for (const OptionSpec& known_option : spec.options) known.push_back(known_option.name);
      return refuse("unknown option " + std::string(name) + did_you_mean(name, known));
    }

    std::string value;
    if (option->kind == OptionKind::Flag) {
      // An `=` is refused even with nothing after it: `--json=` is an error like `--json=yes`.
      if (equals != std::string::npos) return refuse(std::string(name) + " takes no value");
    } else if (equals != std::string::npos) {
      // May be empty, as in `--output=`; whether that is allowed is left to apply_option or to the
      // checks after the loop.
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size()) {
      // Moves the index on so that the loop does not read the value again as an argument. The next
      // argument is taken whatever it looks like, even with a leading dash: `--label -x` gives the
      // label "-x".
      value = arguments[++index];
    } else {
      return refuse(std::string(name) + " needs a value");
    }
    if (auto applied = apply_option(request, name, value); !applied) return refuse(applied.error());
  }

  const auto& names = spec.positionals;
  // A bracketed name is optional: {"PATH"} requires one positional, {"[ID]"} none.
  const auto required = static_cast<std::size_t>(
      std::ranges::count_if(names, [](std::string_view name) { return !name.starts_with('['); }));
  // The count of those given is also the index of the first one missing, which holds as long as
  // required names come before optional ones in the spec. `status` without an argument names "ID",
  // at index 0.
  if (positionals.size() < required) return refuse(std::string(names[positionals.size()]) + " is missing");
  // Here the same count rule points at the first argument too many: with one name in the spec,
  // `status A B` reports "B".
  if (positionals.size() > names.size()) return refuse("unexpected argument \"" + positionals[names.size()] + "\"");
  if (!positionals.empty()) {
    // An empty argument, such as an unset shell variable in quotes, is refused instead of being
    // taken for one left out. For `wait`, that would mean following the newest submission.
    if (positionals.front().empty()) return refuse(std::string(names.front()) + " is empty");
    request.target = positionals.front();
  }

  // For `keys add` the identifier and issuer describe the key being stored, not one to sign in
  // with, so the rule about --key below does not apply. An option given with an empty value counts
  // as missing.
  if (spec.verb == Verb::KeysAdd) {
    for (auto [option, value] : {std::pair{"--key-id", &request.key_id}, std::pair{"--issuer", &request.issuer_id},
                                 std::pair{"--label", &request.label}}) {
      if (value->empty()) return refuse(std::string(option) + " is missing");
    }
  } else if (talks_to_service(spec.verb)) {
    // Like Apple's notary tool: the three name one key together.
    const bool any = request.key_file || !request.key_id.empty() || !request.issuer_id.empty();
    // None of the three is fine, and so are all three. With some of them, the first one absent in
    // the order below is named: `status ID --key-id K` reports --key.
    if (any) {
      for (auto [option, given] :
           {std::pair{"--key", request.key_file.has_value()}, std::pair{"--key-id", !request.key_id.empty()},
            std::pair{"--issuer", !request.issuer_id.empty()}}) {
        if (!given)
          return refuse(std::string(option) + " is missing: --key, --key-id and --issuer name a key together");
      }
    }
  }
  return request;
}

// The words a first argument may be: the verbs, their groups and the
// program's own.
std::vector<std::string_view> first_words() {
  // `call` and `serve` have no entry in the verb table, so they are added by hand to be suggested
  // for a mistyped word.
  std::vector<std::string_view> words = {"call", "serve"};
  for (const VerbGroup& group : verb_groups) words.push_back(group.word);
  for (const VerbSpec& spec : verb_specs()) {
    // Words with a space belong to a group, whose own word is already in the list; a first
    // argument is a single word and could not equal them.
    if (spec.words.find(' ') == std::string_view::npos) words.push_back(spec.words);
  }
  return words;
}

// `help [VERB…]`: the usage of VERB as its --help gives it.
std::expected<VerbRequest, UsageFailure> parse_help(std::span<const std::string> topic) {
  if (topic.empty()) return VerbRequest{.verb = Verb::Help};
  if (is_help(topic.front())) return VerbRequest{.verb = Verb::Help, .help_text = verb_usage(Verb::Help)};
  // Works on a copy with --help at the end and parses it as an ordinary command: `help keys add`
  // becomes `keys add --help`, and `help keys` becomes `keys --help`, which gives the group's
  // usage. An unknown topic gets the usual error and suggestion. `help help` comes back here with
  // --help as its topic, which the test above answers, so the recursion ends.
  std::vector<std::string> arguments(topic.begin(), topic.end());
  arguments.emplace_back("--help");
  return parse_verb_arguments(arguments);
}

}  // namespace

// These are the verbs whose specs are built by with_key_options; the two lists have to change
// together. Any other verb, a new one included, falls to the default.
bool talks_to_service(Verb verb) {
  switch (verb) {
    case Verb::Submit:
    case Verb::Wait:
    case Verb::CheckStatus:
    case Verb::History:
    case Verb::Log:
    case Verb::KeysTest:
      return true;
    default:
      return false;
  }
}

// In a request from parse_verb_arguments, a key file comes with a key id and an issuer that are
// not empty, as parse_with refuses an incomplete set.
std::optional<CommandLineKey> command_line_key(const VerbRequest& request) {
  if (!talks_to_service(request.verb) || !request.key_file) return std::nullopt;
  return CommandLineKey{.key_file = *request.key_file, .key_id = request.key_id, .issuer_id = request.issuer_id};
}

// Meant for a first argument: a group word counts although it is no complete command, while a bare
// subcommand such as `add` does not.
bool is_verb(std::string_view word) {
  return group_of(word) != nullptr ||
         std::ranges::any_of(verb_specs(), [&](const VerbSpec& spec) { return spec.words == word; });
}

std::optional<std::string_view> verb_meant(std::string_view word) { return closest_word(word, first_words()); }

std::expected<VerbRequest, UsageFailure> parse_verb_arguments(const std::vector<std::string>& arguments) {
  // Must come first, as front() on an empty vector is undefined.
  if (arguments.empty()) return std::unexpected(UsageFailure{"tollimerra: no verb given", verb_synopsis()});
  const bool json = std::ranges::any_of(arguments, is_json);
  std::string words = arguments.front();
  // Handled before the table lookup, so the spec for `help` never reaches parse_with; it serves
  // the usage texts, the suggestions and the descriptions.
  if (words == "help") return parse_help(std::span(arguments).subspan(1));
  // How many leading arguments name the verb; the rest go to parse_with.
  std::size_t consumed = 1;
  const VerbGroup* group = group_of(words);
  if (group != nullptr) {
    const std::string group_usage(group->usage);
    // An argument with a leading dash cannot be a subcommand, so `keys --json` is told that one is
    // missing instead of being looked up as "keys --json".
    if (arguments.size() < 2 || arguments[1].starts_with("-")) {
      if (arguments.size() >= 2 && is_help(arguments[1])) {
        // The request needs some verb, so it takes the first in the table that belongs to the
        // group, KeysList for `keys`; the help text is the group's usage and not that verb's. Each
        // group must have at least one verb in the table, as the result is dereferenced untested.
        const VerbSpec& first = *std::ranges::find_if(
            verb_specs(), [&](const VerbSpec& spec) { return spec.words.starts_with(std::string(group->word) + " "); });
        return VerbRequest{.verb = first.verb, .help_text = group_usage};
      }
      return std::unexpected(UsageFailure{"tollimerra " + words + ": a subcommand is missing", group_usage, json});
    }
    // From here on words holds the full name, such as "keys add", as the specs spell it.
    words += " " + arguments[1];
    consumed = 2;
  }
  const auto& specs = verb_specs();
  const auto spec = std::ranges::find(specs, words, &VerbSpec::words);
  if (spec == specs.end()) {
    // Within a group only its own subcommands are suggested, with the group word kept because the
    // typed text has it too: "keys ad" is compared with "keys add". Otherwise the candidates are
    // the possible first words.
    std::vector<std::string_view> known;
    if (group != nullptr) {
      for (const VerbSpec& candidate : specs) {
        if (candidate.words.starts_with(std::string(group->word) + " ")) known.push_back(candidate.words);
      }
    } else {
      known = first_words();
    }
    // The usage shown is as narrow as what was understood: the group's when its word was right,
    // else the synopsis of all verbs.
    return std::unexpected(UsageFailure{"tollimerra: unknown command \"" + words + "\"" + did_you_mean(words, known),
                                        group != nullptr ? std::string(group->usage) : verb_synopsis(), json});
  }
  // The span only refers to the caller's vector, which outlives this call.
  return parse_with(*spec, std::span(arguments).subspan(consumed));
}

std::string verb_usage(Verb verb) {
  const VerbSpec& spec = spec_of(verb);
  return "usage: " + std::string(spec.synopsis) + "\n" + std::string(spec.description) + "\n";
}

// Gives other code the table's contents without its internal types. Verbs and options keep the
// table's order, and bracketed positionals keep their brackets. --help is not among the options,
// as the specs do not list it.
std::vector<VerbDescription> verb_descriptions() {
  std::vector<VerbDescription> descriptions;
  for (const VerbSpec& spec : verb_specs()) {
    VerbDescription description{.words = spec.words,
                                .synopsis = spec.synopsis,
                                .description = spec.description,
                                .positionals = spec.positionals,
                                .options = {}};
    for (const OptionSpec& option : spec.options) {
      description.options.push_back({.name = option.name, .takes_value = option.kind == OptionKind::Value});
    }
    descriptions.push_back(std::move(description));
  }
  return descriptions;
}

// One indented line per verb in table order, without a heading.
std::string verb_synopsis() {
  std::string text;
  for (const VerbSpec& spec : verb_specs()) text += "  " + std::string(spec.synopsis) + "\n";
  return text;
}

}  // namespace tollimerra
