#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "services/credentials/secret_variables.hpp"

namespace tollimerra {

// An API key handed to the process outside the keychain, through the
// environment or the command line, for machines without a keychain (CI
// runners): the .p8 file's path or its text, its key id and its issuer. When
// it is given it is the active key of every command and the keychain is not
// asked for one.
struct EnvironmentKey {
  // Empty when the key came as text.
  std::filesystem::path key_file;
  std::string key_id;
  std::string issuer_id;
  // The key's PEM text when the variable held the key itself; shared by
  // every copy and wiped when the last one goes.
  std::shared_ptr<const std::string> key_text;
};

// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
[[nodiscard]] EnvironmentLookup process_environment();

// The key the three variables (named in secret_variables.hpp) name, nothing
// when none of them is set (an empty value counts as unset).
// TOLLIMERRA_API_KEY holds the .p8 file's path, or the key's text in one of
// the forms pem_key_text() reads, told apart by content. Fails with a usage
// error's text naming the missing ones when only some are set, and before
// that with one naming the variable, never quoting its value, when the key
// id or the issuer looks like key text or TOLLIMERRA_API_KEY holds text that
// is neither a path nor a readable key.
[[nodiscard]] Result<std::optional<EnvironmentKey>> environment_key(const EnvironmentLookup& lookup);

// A one-line warning when users other than the owner may read the key file;
// nothing when only its owner can, when the key came as text, or when the
// file cannot be looked at (the first token then says why).
[[nodiscard]] std::optional<std::string> key_file_warning(const EnvironmentKey& key);

// A token minted from the key text, or from the key file, read afresh for
// every token; only a regular file of at most 64 KiB is read. Fails with "Failed to read the API
// key file PATH: " and the system's reason ("not a regular file", "too large
// for a .p8 key file"), or with the token minting's texts; none of them
// quotes the key text.
[[nodiscard]] Result<std::string> environment_key_token(const EnvironmentKey& key);

}  // namespace tollimerra
