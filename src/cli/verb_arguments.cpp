#include "cli/verb_arguments.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "core/duration.hpp"

namespace tollimerra {
namespace {

enum class OptionKind { Flag, Value };

struct OptionSpec {
  std::string_view name;
  OptionKind kind;
};

// How each verb is written. The options a verb does not list are refused.
struct VerbSpec {
  Verb verb;
  std::string_view words;  // "submit", "keys add"
  std::string_view synopsis;
  std::string_view description;
  // Names of the positional arguments, in order; a name in brackets may be
  // left out.
  std::vector<std::string_view> positionals;
  std::vector<OptionSpec> options;
};

const std::vector<VerbSpec>& verb_specs() {
  static const std::vector<VerbSpec> specs = {
      {Verb::Submit,
       "submit",
       "tollimerra submit PATH [--wait] [--timeout DURATION] [--staple] [--json]",
       "Submits a bundle, disk image, package or zip archive and prints the submission id on the first line.\n"
       "  --wait              follow the submission to its verdict\n"
       "  --timeout DURATION  give up waiting after this long (90s, 15m, 2h or seconds; default 60m)\n"
       "  --staple            staple the ticket to PATH once accepted (waits as --wait does)\n"
       "  --json              print one JSON object instead of lines\n"
       "Exit status: 0 accepted (or submitted, without --wait), 1 failed or Invalid,\n"
       "2 bad usage, 3 still in progress when the time limit passed.",
       {"PATH"},
       {{"--wait", OptionKind::Flag},
        {"--timeout", OptionKind::Value},
        {"--staple", OptionKind::Flag},
        {"--json", OptionKind::Flag}}},
      {Verb::Wait,
       "wait",
       "tollimerra wait ID [--timeout DURATION] [--json]",
       "Follows a submission to its verdict.\n"
       "  --timeout DURATION  give up after this long (90s, 15m, 2h or seconds; default 60m)\n"
       "  --json              print one JSON object instead of lines\n"
       "Exit status: 0 Accepted, 1 failed or Invalid, 2 bad usage, 3 still in progress at the time limit.",
       {"ID"},
       {{"--timeout", OptionKind::Value}, {"--json", OptionKind::Flag}}},
      {Verb::CheckStatus,
       "status",
       "tollimerra status ID [--json]",
       "Prints a submission's status: Accepted, Invalid or In Progress.",
       {"ID"},
       {{"--json", OptionKind::Flag}}},
      {Verb::History,
       "history",
       "tollimerra history [--json]",
       "Lists the account's submissions: id, status, date and name.",
       {},
       {{"--json", OptionKind::Flag}}},
      {Verb::Log,
       "log",
       "tollimerra log ID [--output FILE]",
       "Prints a submission's developer log as JSON, or writes it to FILE.",
       {"ID"},
       {{"--output", OptionKind::Value}}},
      {Verb::Staple,
       "staple",
       "tollimerra staple PATH",
       "Staples the notarization ticket to a bundle, disk image or package.",
       {"PATH"},
       {}},
      {Verb::Validate,
       "validate",
       "tollimerra validate PATH",
       "Checks the ticket stapled to PATH; exit status 0 when it is valid, 1 when not.",
       {"PATH"},
       {}},
      {Verb::KeysList, "keys list", "tollimerra keys list", "Lists the API keys; the active one is marked.", {}, {}},
      {Verb::KeysAdd,
       "keys add",
       "tollimerra keys add --key-id ID --issuer UUID --label TEXT < AuthKey_ID.p8",
       "Stores an API key in the keychain; its private key text is read from standard input.",
       {},
       {{"--key-id", OptionKind::Value}, {"--issuer", OptionKind::Value}, {"--label", OptionKind::Value}}},
      {Verb::KeysRemove,
       "keys remove",
       "tollimerra keys remove ID",
       "Deletes an API key from the keychain.",
       {"ID"},
       {}},
      {Verb::KeysUse, "keys use", "tollimerra keys use ID", "Makes an API key the active one.", {"ID"}, {}},
      {Verb::KeysTest,
       "keys test",
       "tollimerra keys test [ID]",
       "Checks an API key (the active one when no ID is given) against the App Store Connect API.",
       {"[ID]"},
       {}},
      {Verb::IdentitiesImport,
       "identities import",
       "tollimerra identities import FILE.p12",
       "Imports the Developer ID signing identity of a .p12 file into the keychain and prints its SHA-1 and name.\n"
       "The password is TOLLIMERRA_SIGN_P12_PASSWORD when it is set; otherwise it is read from standard input\n"
       "(its first line), or asked for without echo when standard input is a terminal.",
       {"FILE.p12"},
       {}},
      {Verb::IdentitiesList,
       "identities list",
       "tollimerra identities list [--json]",
       "Lists the signing identities, the one TOLLIMERRA_SIGN_P12 names first: SHA-1, kind, end of validity, name.\n"
       "  --json  print one JSON object instead of lines",
       {},
       {{"--json", OptionKind::Flag}}},
      {Verb::IdentitiesRemove,
       "identities remove",
       "tollimerra identities remove SHA1",
       "Deletes a signing identity, named by its SHA-1, from the keychain.",
       {"SHA1"},
       {}},
      {Verb::Sign,
       "sign",
       "tollimerra sign PATH [--identity NAME|SHA1] [--entitlements FILE] [--timestamp-url URL] [--json]",
       "Signs a Mach-O file (thin or universal) for Developer ID distribution: hardened runtime, secure timestamp.\n"
       "  --identity NAME|SHA1   the signing identity (default: the only one there is)\n"
       "  --entitlements FILE    the entitlements property list (default: keep those the file carries)\n"
       "  --timestamp-url URL    the RFC 3161 timestamp service (default: TOLLIMERRA_TIMESTAMP_URL, else Apple's)\n"
       "  --json                 print one JSON object instead of a line\n"
       "Exit status: 0 signed, 1 failed, 2 bad usage.",
       {"PATH"},
       {{"--identity", OptionKind::Value},
        {"--entitlements", OptionKind::Value},
        {"--timestamp-url", OptionKind::Value},
        {"--json", OptionKind::Flag}}},
      {Verb::Verify,
       "verify",
       "tollimerra verify PATH [--json]",
       "Verifies the code signature of a Mach-O file: every page, the signature, its chain and its timestamp.\n"
       "  --json  print one JSON object instead of lines\n"
       "Exit status: 0 valid, 1 not valid or not readable, 2 bad usage.",
       {"PATH"},
       {{"--json", OptionKind::Flag}}},
  };
  return specs;
}

const VerbSpec& spec_of(Verb verb) {
  const auto& specs = verb_specs();
  return *std::ranges::find(specs, verb, &VerbSpec::verb);
}

// The verbs written as a group word and a subcommand, with the group's usage.
struct VerbGroup {
  std::string_view word;
  std::string_view usage;
};

constexpr std::array<VerbGroup, 2> verb_groups = {{
    {"keys",
     "usage: tollimerra keys list | add | remove ID | use ID | test [ID]\n"
     "Run `tollimerra keys SUBCOMMAND --help` for one of them.\n"},
    {"identities",
     "usage: tollimerra identities import FILE.p12 | list [--json] | remove SHA1\n"
     "Run `tollimerra identities SUBCOMMAND --help` for one of them.\n"},
}};

const VerbGroup* group_of(std::string_view word) {
  const auto found = std::ranges::find(verb_groups, word, &VerbGroup::word);
  return found == verb_groups.end() ? nullptr : &*found;
}

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::string command_name(const VerbSpec& spec) { return "tollimerra " + std::string(spec.words); }

// Sets what an option means on the request; the value was checked present.
std::expected<void, std::string> apply_option(VerbRequest& request, std::string_view name, const std::string& value) {
  if (name == "--wait") {
    request.wait = true;
  } else if (name == "--staple") {
    request.staple = true;
    request.wait = true;
  } else if (name == "--json") {
    request.json = true;
  } else if (name == "--timeout") {
    auto limit = parse_duration(value);
    if (!limit) return std::unexpected(limit.error().text);
    request.timeout = *limit;
    request.wait = true;
  } else if (name == "--output") {
    if (value.empty()) return std::unexpected(std::string("--output needs a file name"));
    request.output_file = value;
  } else if (name == "--key-id") {
    request.key_id = value;
  } else if (name == "--issuer") {
    request.issuer_id = value;
  } else if (name == "--label") {
    request.label = value;
  } else if (name == "--identity" || name == "--entitlements" || name == "--timestamp-url") {
    if (value.empty()) return std::unexpected(std::string(name) + " needs a value");
    auto& setting = name == "--identity"       ? request.identity
                    : name == "--entitlements" ? request.entitlements
                                               : request.timestamp_url;
    setting = value;
  }
  return {};
}

std::expected<VerbRequest, UsageFailure> parse_with(const VerbSpec& spec, std::span<const std::string> arguments) {
  const auto refuse = [&](const std::string& message) {
    return std::unexpected(UsageFailure{command_name(spec) + ": " + message, verb_usage(spec.verb)});
  };
  VerbRequest request{.verb = spec.verb};
  if (std::ranges::any_of(arguments, is_help)) {
    request.help_text = verb_usage(spec.verb);
    return request;
  }

  std::vector<std::string> positionals;
  bool options_ended = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (options_ended || !argument.starts_with("-") || argument == "-") {
      positionals.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(0, equals);
    const auto option = std::ranges::find(spec.options, name, &OptionSpec::name);
    if (option == spec.options.end()) return refuse("unknown option " + std::string(name));

    std::string value;
    if (option->kind == OptionKind::Flag) {
      if (equals != std::string::npos) return refuse(std::string(name) + " takes no value");
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size()) {
      value = arguments[++index];
    } else {
      return refuse(std::string(name) + " needs a value");
    }
    if (auto applied = apply_option(request, name, value); !applied) return refuse(applied.error());
  }

  const auto& names = spec.positionals;
  const auto required = static_cast<std::size_t>(
      std::ranges::count_if(names, [](std::string_view name) { return !name.starts_with('['); }));
  if (positionals.size() < required) return refuse(std::string(names[positionals.size()]) + " is missing");
  if (positionals.size() > names.size()) return refuse("unexpected argument \"" + positionals[names.size()] + "\"");
  if (!positionals.empty()) {
    if (positionals.front().empty()) return refuse(std::string(names.front()) + " is empty");
    request.target = positionals.front();
  }

  if (spec.verb == Verb::KeysAdd) {
    for (auto [option, value] : {std::pair{"--key-id", &request.key_id}, std::pair{"--issuer", &request.issuer_id},
                                 std::pair{"--label", &request.label}}) {
      if (value->empty()) return refuse(std::string(option) + " is missing");
    }
  }
  return request;
}

}  // namespace

bool is_verb(std::string_view word) {
  return group_of(word) != nullptr ||
         std::ranges::any_of(verb_specs(), [&](const VerbSpec& spec) { return spec.words == word; });
}

std::expected<VerbRequest, UsageFailure> parse_verb_arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::unexpected(UsageFailure{"tollimerra: no verb given", verb_synopsis()});
  std::string words = arguments.front();
  std::size_t consumed = 1;
  const VerbGroup* group = group_of(words);
  if (group != nullptr) {
    const std::string group_usage(group->usage);
    if (arguments.size() < 2 || arguments[1].starts_with("-")) {
      if (arguments.size() >= 2 && is_help(arguments[1])) {
        const VerbSpec& first = *std::ranges::find_if(
            verb_specs(), [&](const VerbSpec& spec) { return spec.words.starts_with(std::string(group->word) + " "); });
        return VerbRequest{.verb = first.verb, .help_text = group_usage};
      }
      return std::unexpected(UsageFailure{"tollimerra " + words + ": a subcommand is missing", group_usage});
    }
    words += " " + arguments[1];
    consumed = 2;
  }
  const auto& specs = verb_specs();
  const auto spec = std::ranges::find(specs, words, &VerbSpec::words);
  if (spec == specs.end()) {
    return std::unexpected(UsageFailure{"tollimerra: unknown command \"" + words + "\"",
                                        group != nullptr ? std::string(group->usage) : verb_synopsis()});
  }
  return parse_with(*spec, std::span(arguments).subspan(consumed));
}

std::string verb_usage(Verb verb) {
  const VerbSpec& spec = spec_of(verb);
  return "usage: " + std::string(spec.synopsis) + "\n" + std::string(spec.description) + "\n";
}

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

std::string verb_synopsis() {
  std::string text;
  for (const VerbSpec& spec : verb_specs()) text += "  " + std::string(spec.synopsis) + "\n";
  return text;
}

}  // namespace tollimerra
