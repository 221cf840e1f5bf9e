/*
 * Gets a signing identity from a .p12 file and password given in two environment variables.
 * identity_variables takes both values through the caller's lookup, and environment_identity later
 * checks that they fit together before read_p12_file reads the file and read_p12 opens it. The
 * variables are not looked up again after the first step, while the file is read on each call.
 */
#include "services/signing/environment_identity.hpp"

#include "core/wipe.hpp"
#include "platform/regular_file.hpp"
#include "services/credentials/secret_variables.hpp"
#include "services/signing/p12_reader.hpp"

namespace tollimerra::signing {
namespace {

std::string variable(std::string_view name) { return std::string(name); }

std::string together_text() {
  return variable(sign_p12_variable) + " and " + variable(sign_p12_password_variable) +
         " name a signing identity together";
}

}  // namespace

// Each copy of the struct wipes its own password when it goes.
IdentityVariables::~IdentityVariables() {
  if (password) wipe(*password);
}

IdentityVariables identity_variables(const EnvironmentLookup& lookup) {
  const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  return IdentityVariables(value_of(sign_p12_variable), value_of(sign_p12_password_variable));
}

// One variable alone is enough, so a half-set pair counts as an attempt to name an identity, and
// environment_identity then reports which half is absent.
bool names_an_identity(const IdentityVariables& variables) {
  return variables.p12_file.has_value() || variables.password.has_value();
}

Result<SigningIdentity> read_p12_file(const std::string& path, const std::string& password) {
  // Opened without waiting and read only when it is a regular file: a FIFO
  // or a device named here fails at once instead of blocking.
  auto bytes = read_regular_file(path, FinalLink::Follow, largest_p12_file, "too large for a .p12 file");
  if (!bytes) return failure(ErrorKind::FileSystem, "Failed to read the .p12 file " + path + ": " + bytes.error().text);
  // Wipes the file's bytes on return, whether read_p12 succeeds or fails. The view passed below
  // points into this buffer and is valid only until then.
  WipeOnExit wipe_bytes(*bytes);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return read_p12(ByteView(data, bytes->size()), password);
}

Result<std::optional<SigningIdentity>> environment_identity(const IdentityVariables& variables) {
  const std::optional<std::string>& p12_file = variables.p12_file;
  const std::optional<std::string>& password = variables.password;
  // Checked before anything else, because the failures of read_p12_file quote the path and would
  // otherwise print the file's content.
  if (p12_file && looks_like_p12_content(*p12_file)) {
    return failure(ErrorKind::Usage, variable(sign_p12_variable) +
                                         " holds the content of a .p12 file, not its path: write it to a file "
                                         "(umask 077) and set " +
                                         variable(sign_p12_variable) + " to that file's path");
  }
  // Having neither is a success without an identity. Past this line at least one is set, so each
  // check below finds exactly one absent.
  if (!p12_file && !password) return std::optional<SigningIdentity>();
  if (!password) {
    return failure(ErrorKind::Usage, variable(sign_p12_variable) + " is set but " +
                                         variable(sign_p12_password_variable) + " is not; " + together_text());
  }
  if (!p12_file) {
    return failure(ErrorKind::Usage, variable(sign_p12_password_variable) + " is set but " +
                                         variable(sign_p12_variable) + " is not; " + together_text());
  }
  auto identity = read_p12_file(*p12_file, *password);
  if (!identity) return failure(variable(sign_p12_variable) + ": ", identity.error());
  return std::optional<SigningIdentity>(std::move(*identity));
}

}  // namespace tollimerra::signing
