#include "services/signing/identity_store.hpp"

#include <algorithm>
#include <utility>

#include "core/wipe.hpp"
#include "services/signing/identity_certificate.hpp"
#include "services/signing/identity_document.hpp"

namespace tollimerra::signing {
namespace {

constexpr const char* service_name = "tollimerra";
constexpr const char* lock_file_name = "signing-identities.lock";

std::unexpected<Error> keyring_error(Error cause) { return failure("Keyring error: ", std::move(cause)); }

bool same_sha1(const std::string& left, const std::string& right) { return upper_case(left) == upper_case(right); }

}  // namespace

IdentityStore::IdentityStore(std::shared_ptr<SecretStore> secrets)
    : secrets_(std::move(secrets)), lock_(lock_file_name) {}

IdentityStore::IdentityStore(std::shared_ptr<SecretStore> secrets, std::filesystem::path lock_directory)
    : secrets_(std::move(secrets)), lock_(lock_file_name, std::move(lock_directory)) {}

SecretEntry IdentityStore::list_entry() { return {service_name, "signing-identities"}; }

SecretEntry IdentityStore::identity_entry(const std::string& sha1) {
  return {service_name, "signing-identity:" + upper_case(sha1)};
}

// Reading needs no lock: every write replaces a whole item.
Result<std::vector<IdentitySummary>> IdentityStore::read_list() {
  auto text = secrets_->read(list_entry());
  if (!text) return keyring_error(text.error());
  const std::optional<std::string>& document = *text;
  if (!document.has_value()) return std::vector<IdentitySummary>{};
  auto summaries = parse_identity_list(*document);
  if (!summaries)
    return failure(ErrorKind::Malformed, "Failed to parse the signing identity list: " + summaries.error().text);
  return summaries;
}

Status IdentityStore::write_list(const std::vector<IdentitySummary>& summaries) {
  if (auto written = secrets_->write(list_entry(), serialize_identity_list(summaries)); !written) {
    return keyring_error(written.error());
  }
  return {};
}

Result<IdentitySummary> IdentityStore::import(const SigningIdentity& identity) {
  // The summary is made afresh from the leaf, so that the list always says
  // what the stored certificate says.
  if (identity.certificates.empty()) return failure(ErrorKind::Malformed, "The signing identity has no certificate");
  IdentitySummary summary = TRY(summarize_identity_certificate(identity.certificates.front()));
  std::string item = TRY(identity_item_text(identity));
  WipeOnExit wipe_item(item);

  auto guard = TRY(lock_.acquire());
  std::vector<IdentitySummary> summaries = TRY(read_list());
  // The key goes in before the list names it, so the list never names an
  // identity whose key is not stored.
  if (auto written = secrets_->write(identity_entry(summary.sha1), item); !written) {
    return keyring_error(written.error());
  }
  auto existing =
      std::ranges::find_if(summaries, [&](const IdentitySummary& each) { return same_sha1(each.sha1, summary.sha1); });
  if (existing != summaries.end()) {
    *existing = summary;
  } else {
    summaries.push_back(summary);
  }
  TRY(write_list(summaries));
  return summary;
}

Result<std::vector<IdentitySummary>> IdentityStore::list() { return read_list(); }

Status IdentityStore::remove(const std::string& sha1) {
  auto guard = TRY(lock_.acquire());
  std::vector<IdentitySummary> summaries = TRY(read_list());
  const auto listed = std::erase_if(summaries, [&](const IdentitySummary& each) { return same_sha1(each.sha1, sha1); });
  // An item the list does not name (left by an import that stopped half
  // way) is removed as well.
  auto removed = secrets_->remove(identity_entry(sha1));
  if (!removed) return keyring_error(removed.error());
  if (listed == 0 && !*removed) {
    return failure(ErrorKind::NotFound, "No signing identity with the SHA-1 " + sha1 + " is in the keychain");
  }
  if (listed != 0) TRY(write_list(summaries));
  return {};
}

Result<SigningIdentity> IdentityStore::read_identity(const IdentitySummary& summary) {
  auto text = secrets_->read(identity_entry(summary.sha1));
  if (!text) return keyring_error(text.error());
  std::optional<std::string>& value = *text;
  if (!value.has_value()) {
    return failure(ErrorKind::NotFound, "The keychain lists the signing identity " + summary.sha1 +
                                            " but holds no key for it; import its .p12 file again");
  }
  std::string& item = *value;
  WipeOnExit wipe_item(item);
  SigningIdentity identity = TRY(parse_identity_item(item));
  if (!same_sha1(identity.summary.sha1, summary.sha1)) {
    return failure(ErrorKind::Malformed,
                   "The keychain item of the signing identity " + summary.sha1 + " holds another certificate");
  }
  return identity;
}

Result<SigningIdentity> IdentityStore::find(const std::string& name_or_sha1) {
  const std::vector<IdentitySummary> summaries = TRY(read_list());
  const std::optional<IdentitySummary> chosen = TRY(choose_identity(summaries, name_or_sha1));
  if (!chosen) {
    return failure(ErrorKind::NotFound, "No signing identity \"" + name_or_sha1 + "\" is in the keychain");
  }
  return read_identity(*chosen);
}

Result<std::optional<IdentitySummary>> choose_identity(const std::vector<IdentitySummary>& summaries,
                                                       const std::string& name_or_sha1) {
  if (looks_like_sha1(name_or_sha1)) {
    auto found = std::ranges::find_if(summaries,
                                      [&](const IdentitySummary& each) { return same_sha1(each.sha1, name_or_sha1); });
    if (found != summaries.end()) return *found;
  }
  std::vector<const IdentitySummary*> named;
  for (const IdentitySummary& each : summaries) {
    if (each.identity == name_or_sha1) named.push_back(&each);
  }
  if (named.empty()) return std::optional<IdentitySummary>();
  if (named.size() == 1) return *named.front();
  std::string choices;
  for (const IdentitySummary* each : named) choices += (choices.empty() ? "" : ", ") + each->sha1;
  return failure(ErrorKind::Usage,
                 "Several signing identities are named \"" + name_or_sha1 + "\"; name one by its SHA-1: " + choices);
}

}  // namespace tollimerra::signing
