#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/retry/retry_policy.hpp"

namespace tollimerra {

// The command-line verbs for scripts and CI, beside `call` and `serve`.
enum class Verb {
  Submit,
  Wait,
  CheckStatus,
  History,
  Log,
  Staple,
  Validate,
  KeysList,
  KeysAdd,
  KeysRemove,
  KeysUse,
  KeysTest,
  IdentitiesImport,
  IdentitiesList,
  IdentitiesRemove,
  Jobs,
  Sign,
  Verify,
  // `help [VERB]` and `version`: the same output as --help and --version.
  Help,
  Version,
};

// One verb's command line after parsing. Only the members its verb takes
// are filled; the others keep their defaults.
struct VerbRequest {
  Verb verb = Verb::Submit;
  // Not empty when --help was given: the usage to print instead of running.
  std::string help_text;
  // PATH for submit, staple, validate, sign and verify; the submission ID for wait,
  // status and log; the key ID for keys remove, use and test (empty: the
  // active key); the .p12 file for identities import and the SHA-1 for
  // identities remove.
  std::string target;
  bool wait = false;
  bool staple = false;
  bool json = false;
  std::chrono::seconds timeout = retry::default_wait_limit;
  std::optional<std::string> output_file;
  // keys add; the key text itself comes on standard input, never here.
  std::string key_id;
  std::string issuer_id;
  std::string label;
  // sign: the identity's name or SHA-1 (none: the only one there is), an
  // entitlements property list, and another timestamp service.
  std::optional<std::string> identity;
  std::optional<std::string> entitlements;
  std::optional<std::string> timestamp_url;
  // --quiet: no progress on standard error, results and failures only.
  bool quiet = false;
  // history: at most this many submissions, none created before this moment.
  std::optional<std::size_t> limit;
  std::optional<std::chrono::sys_time<std::chrono::milliseconds>> since;
  // history --all: the submissions only the local store knows, too.
  bool all = false;
  // --key FILE: with --key-id and --issuer, the API key of this run in place
  // of the TOLLIMERRA_API_KEY variables and the keychain.
  std::optional<std::string> key_file;
};

// The API key that --key, --key-id and --issuer name on a verb that talks
// to the service; nothing when none of them was given.
struct CommandLineKey {
  std::string key_file;
  std::string key_id;
  std::string issuer_id;
};
[[nodiscard]] std::optional<CommandLineKey> command_line_key(const VerbRequest& request);

// Whether the verb talks to the notary service and so takes --key, --key-id
// and --issuer.
[[nodiscard]] bool talks_to_service(Verb verb);

// A command line that cannot be run: what is wrong, and the verb's usage.
struct UsageFailure {
  std::string message;
  std::string usage;
  // Whether --json was among the arguments, so that the failure is told as
  // JSON on standard output too.
  bool json = false;
};

// Whether `word` (the first argument) names one of the verbs.
[[nodiscard]] bool is_verb(std::string_view word);

// The verb `word` was most likely meant to be ("sumbit": "submit"), among the
// verbs and the program's own words; nothing when none is close.
[[nodiscard]] std::optional<std::string_view> verb_meant(std::string_view word);

// Parses a verb's command line; `arguments` starts with the verb itself.
[[nodiscard]] std::expected<VerbRequest, UsageFailure> parse_verb_arguments(const std::vector<std::string>& arguments);

// The usage and a short description of one verb, for --help and for
// usage errors.
[[nodiscard]] std::string verb_usage(Verb verb);

// The usage lines of every verb, for `tollimerra --help`.
[[nodiscard]] std::string verb_synopsis();

// One option of a verb as its parser reads it.
struct OptionDescription {
  std::string_view name;  // "--timeout"
  bool takes_value = false;
};

// One verb as its parser reads it and its --help describes it, so that the
// manual page and the shell completions are made from the same table.
struct VerbDescription {
  std::string_view words;  // "submit", "keys add"
  std::string_view synopsis;
  std::string_view description;
  std::vector<std::string_view> positionals;
  std::vector<OptionDescription> options;
};

// Every verb, in the order of `tollimerra --help`.
[[nodiscard]] std::vector<VerbDescription> verb_descriptions();

}  // namespace tollimerra
