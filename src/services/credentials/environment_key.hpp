#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "services/credentials/secret_variables.hpp"

namespace tollimerra {

// An API key handed to the process through the environment, for machines
// without a keychain (CI runners): the path of the .p8 file, its key id and
// its issuer. When it is given it is the active key of every command and the
// keychain is not asked for one.
struct EnvironmentKey {
  std::filesystem::path key_file;
  std::string key_id;
  std::string issuer_id;
};

// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
[[nodiscard]] EnvironmentLookup process_environment();

// The key the three variables (named in secret_variables.hpp) name, nothing
// when none of them is set (an empty value counts as unset). Fails with a
// usage error's text naming the missing ones when only some are, and before
// that with one naming the variable, never quoting its value, when a value
// looks like key text (TOLLIMERRA_API_KEY must be the path of the .p8 file).
[[nodiscard]] Result<std::optional<EnvironmentKey>> environment_key(const EnvironmentLookup& lookup);

// A one-line warning when users other than the owner may read the key file;
// nothing when only its owner can, or when the file cannot be looked at (the
// first token then says why).
[[nodiscard]] std::optional<std::string> key_file_warning(const EnvironmentKey& key);

// A token minted from the key file, read afresh for every token; only a
// regular file of at most 64 KiB is read. Fails with "Failed to read the API
// key file PATH: " and the system's reason ("not a regular file", "too large
// for a .p8 key file"), or with the token minting's texts; none of them
// quotes the key text.
[[nodiscard]] Result<std::string> environment_key_token(const EnvironmentKey& key);

}  // namespace tollimerra
