#include "services/credentials/environment_key.hpp"

#include <cstdlib>
#include <vector>

#include "core/wipe.hpp"
#include "platform/regular_file.hpp"
#include "services/credentials/key_text.hpp"
#include "services/crypto/jwt.hpp"

namespace tollimerra {
namespace {

// A variable that holds key text is refused before anything quotes it (an
// error naming the key file's path would print the key into a CI log).
std::optional<std::string> key_text_refusal(std::string_view variable, const std::optional<std::string>& value,
                                            std::string_view meant) {
  if (!value || !looks_like_key_text(*value)) return std::nullopt;
  return std::string(variable) + " holds key text, not " + std::string(meant) +
         ": write the key to a file (umask 077) and set " + std::string(api_key_variable) + " to that file's path";
}

// Key text held once for every copy of the key, wiped when the last copy
// goes.
std::shared_ptr<const std::string> shared_secret(std::string text) {
  return {new std::string(std::move(text)), [](const std::string* held) {
            auto* owned =
                const_cast<std::string*>(held);  // NOLINT(cppcoreguidelines-pro-type-const-cast): the owner wipes
            wipe(*owned);
            delete owned;  // NOLINT(cppcoreguidelines-owning-memory): the shared pointer's deleter
          }};
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe): read at start-up
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<std::optional<EnvironmentKey>> environment_key(const EnvironmentLookup& lookup) {
  const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  auto key_file = value_of(api_key_variable);
  auto key_id = value_of(api_key_id_variable);
  auto issuer_id = value_of(api_issuer_variable);
  for (auto refusal : {key_text_refusal(api_key_id_variable, key_id, "the key's identifier"),
                       key_text_refusal(api_issuer_variable, issuer_id, "the issuer's identifier")}) {
    if (refusal) return failure(std::move(*refusal));
  }
  // The key's own text is taken as CI secret stores hand it over; text that
  // is no key and no path is refused without being quoted.
  std::shared_ptr<const std::string> key_text;
  if (key_file) {
    if (auto pem = pem_key_text(*key_file)) {
      key_text = shared_secret(std::move(*pem));
      wipe(*key_file);
    } else if (looks_like_key_text(*key_file)) {
      wipe(*key_file);
      return failure(ErrorKind::Usage,
                     std::string(api_key_variable) +
                         " holds text that is neither the path of the .p8 file nor a private key's PEM text or its "
                         "base64");
    }
  }
  if (key_file && key_id && issuer_id) {
    return EnvironmentKey{.key_file = key_text ? std::filesystem::path() : std::filesystem::path(*key_file),
                          .key_id = *key_id,
                          .issuer_id = *issuer_id,
                          .key_text = std::move(key_text)};
  }
  if (!key_file && !key_id && !issuer_id) return std::nullopt;

  std::vector<std::string_view> missing;
  if (!key_file) missing.push_back(api_key_variable);
  if (!key_id) missing.push_back(api_key_id_variable);
  if (!issuer_id) missing.push_back(api_issuer_variable);
  std::string names(missing.front());
  if (missing.size() == 2) names += " and " + std::string(missing.back());
  return failure(names + (missing.size() == 1 ? " is" : " are") + " not set; " + std::string(api_key_variable) + ", " +
                 std::string(api_key_id_variable) + " and " + std::string(api_issuer_variable) +
                 " name an API key together");
}

std::optional<std::string> key_file_warning(const EnvironmentKey& key) {
  using std::filesystem::perms;
  if (key.key_text) return std::nullopt;
  std::error_code error;
  const auto status = std::filesystem::status(key.key_file, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  if ((status.permissions() & (perms::group_read | perms::others_read)) == perms::none) return std::nullopt;
  return "tollimerra: warning: other users can read the API key file " + key.key_file.string() +
         "; make it private with chmod 600";
}

Result<std::string> environment_key_token(const EnvironmentKey& key) {
  if (key.key_text) {
    auto token = jwt::generate_token(key.key_id, key.issuer_id, *key.key_text);
    if (!token) return failure("The key in " + std::string(api_key_variable) + ": ", token.error());
    return token;
  }
  // A FIFO or a device named by the variable fails at once instead of
  // blocking or being read forever.
  auto text = read_regular_file(key.key_file, FinalLink::Follow, jwt::largest_key_file, "too large for a .p8 key file");
  if (!text) return failure("Failed to read the API key file " + key.key_file.string() + ": ", text.error());
  WipeOnExit wipe_key(*text);
  return jwt::generate_token(key.key_id, key.issuer_id, *text);
}

}  // namespace tollimerra
