#include "services/signing/identity_document.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <limits>
#include <memory>

#include "core/strict_json.hpp"
#include "services/crypto/openssl_owners.hpp"
#include "services/signing/identity_certificate.hpp"

namespace tollimerra::signing {
namespace {

using tollimerra::openssl::Bio;
using tollimerra::openssl::Certificate;
using tollimerra::openssl::KeyInfo;
using tollimerra::openssl::PemBlock;
using PrivateKey = tollimerra::openssl::Key;

constexpr std::string_view key_end_marker = "-----END PRIVATE KEY-----\n";
constexpr const char* list_name = "the signing identity list";

std::unexpected<Error> malformed_item(std::string_view what) {
  ERR_clear_error();
  return failure(ErrorKind::Malformed, "The signing identity's keychain item is damaged: " + std::string(what));
}

Result<SigningIdentity> parse_certificates(std::string_view text, SigningIdentity identity) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return malformed_item("too long");
  const Bio input(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (input == nullptr) return malformed_item("it cannot be read");
  while (true) {
    PemBlock block;
    if (PEM_read_bio_ex(input.get(), &block.name, &block.header, &block.data, &block.length, 0) != 1) break;
    if (std::string_view(block.name) != "CERTIFICATE")
      return malformed_item("a block after the key is not a certificate");
    identity.certificates.emplace_back(block.data, block.data + block.length);
  }
  ERR_clear_error();
  if (identity.certificates.empty()) return malformed_item("it holds no certificate");
  return identity;
}

}  // namespace

std::optional<IdentityKind> kind_from_name(std::string_view name) {
  for (IdentityKind kind : {IdentityKind::Application, IdentityKind::Installer}) {
    if (kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

Json to_json(const IdentitySummary& summary) {
  Json object = Json::object();
  object["identity"] = summary.identity;
  object["kind"] = std::string(kind_name(summary.kind));
  object["teamId"] = summary.team_id;
  object["sha1"] = summary.sha1;
  object["notAfter"] = summary.not_after;
  return object;
}

Result<std::vector<IdentitySummary>> parse_identity_list(std::string_view text) {
  const nlohmann::json document = TRY(strict_json::parse(text));
  const nlohmann::json* entries = TRY(strict_json::required_array(document, "identities", list_name));
  std::vector<IdentitySummary> summaries;
  for (const nlohmann::json& entry : *entries) {
    const std::string kind_text = TRY(strict_json::required_string(entry, "kind", "an identity"));
    const auto kind = kind_from_name(kind_text);
    if (!kind) return failure(ErrorKind::Malformed, "an identity's kind \"" + kind_text + "\" is not known");
    summaries.push_back(IdentitySummary{
        .identity = TRY(strict_json::required_string(entry, "identity", "an identity")),
        .kind = *kind,
        .team_id = TRY(strict_json::required_string(entry, "teamId", "an identity")),
        .sha1 = TRY(strict_json::required_string(entry, "sha1", "an identity")),
        .not_after = TRY(strict_json::required_string(entry, "notAfter", "an identity")),
    });
  }
  return summaries;
}

std::string serialize_identity_list(const std::vector<IdentitySummary>& summaries) {
  Json entries = Json::array();
  for (const IdentitySummary& summary : summaries) entries.push_back(to_json(summary));
  Json document = Json::object();
  document["identities"] = std::move(entries);
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> identity_item_text(const SigningIdentity& identity) {
  if (!identity.private_key_pem.starts_with("-----BEGIN PRIVATE KEY-----\n") ||
      !identity.private_key_pem.ends_with(key_end_marker) ||
      identity.private_key_pem.find(key_end_marker) + key_end_marker.size() != identity.private_key_pem.size()) {
    return failure(ErrorKind::Malformed, "The signing identity's key is not one PKCS #8 PEM block");
  }
  if (identity.certificates.empty()) return failure(ErrorKind::Malformed, "The signing identity has no certificate");
  const Bio output(BIO_new(BIO_s_mem()));
  if (output == nullptr) return failure("Failed to write the signing identity: out of memory");
  for (const Bytes& certificate : identity.certificates) {
    if (certificate.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()) ||
        PEM_write_bio(output.get(), "CERTIFICATE", "", certificate.data(), static_cast<long>(certificate.size())) <=
            0) {
      ERR_clear_error();
      return failure("Failed to write the signing identity's certificates");
    }
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(output.get(), &data);
  // Sized once, so that no shorter copy of the key is left behind in memory
  // that a growing string gave back.
  std::string text;
  text.reserve(identity.private_key_pem.size() + static_cast<std::size_t>(length));
  text = identity.private_key_pem;
  text.append(data, static_cast<std::size_t>(length));
  return text;
}

Result<SigningIdentity> parse_identity_item(std::string_view text) {
  const auto key_end = text.find(key_end_marker);
  if (!text.starts_with("-----BEGIN PRIVATE KEY-----\n") || key_end == std::string_view::npos) {
    return malformed_item("it does not begin with a PKCS #8 private key");
  }
  SigningIdentity identity;
  identity.private_key_pem = std::string(text.substr(0, key_end + key_end_marker.size()));
  identity = TRY(parse_certificates(text.substr(key_end + key_end_marker.size()), std::move(identity)));

  // The key is read back once to check that it is still the leaf's, so that
  // a damaged item fails here and not in the middle of a signature.
  const std::string& key_pem = identity.private_key_pem;
  const Bio key_input(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  PemBlock key_block;
  if (key_input == nullptr || PEM_read_bio_ex(key_input.get(), &key_block.name, &key_block.header, &key_block.data,
                                              &key_block.length, PEM_FLAG_SECURE) != 1) {
    return malformed_item("its private key cannot be read");
  }
  const unsigned char* cursor = key_block.data;
  const KeyInfo info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, key_block.length));
  const PrivateKey key(info != nullptr ? EVP_PKCS82PKEY(info.get()) : nullptr);
  if (key == nullptr) return malformed_item("its private key cannot be read");
  const Bytes& leaf_der = identity.certificates.front();
  const unsigned char* leaf_cursor = leaf_der.data();
  const Certificate leaf(d2i_X509(nullptr, &leaf_cursor, static_cast<long>(leaf_der.size())));
  if (leaf == nullptr) return malformed_item("its certificate cannot be read");
  if (EVP_PKEY_eq(X509_get0_pubkey(leaf.get()), key.get()) != 1) {
    return malformed_item("its private key does not belong to its certificate");
  }
  ERR_clear_error();
  identity.summary = TRY(summarize_identity_certificate(leaf_der));
  return identity;
}

}  // namespace tollimerra::signing
