/*
 * Reads a signing identity's leaf certificate with OpenSSL and gives the summary that may be shown
 * of it, along with helpers for the SHA-1 that names it. summarize_identity_certificate parses the
 * DER, takes the common name, derives the kind from that name's prefix, then adds the team, the
 * end of validity and the hash. The first step that fails ends the call, so a summary is returned
 * only with a known kind, a readable date and a hash.
 */
#include "services/signing/identity_certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

namespace tollimerra::signing {
namespace {

// Lets the unique_ptr below release the certificate on every early return.
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

// The last attribute of `nid` in a name as UTF-8; nothing when the name has
// none or it cannot be converted.
std::optional<std::string> name_attribute(const X509_NAME* name, int nid) {
  // The search resumes after the index it is given, so -1 starts at the first entry. With matches
  // at 1 and 3 the calls return 1, 3 and then a negative value, leaving last at 3.
  int index = -1;
  int last = -1;
  while ((index = X509_NAME_get_index_by_NID(name, nid, index)) >= 0) last = index;
  if (last < 0) return std::nullopt;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, last));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  // OpenSSL allocated this buffer, so its own free must release it, once the text has been copied
  // out.
  OPENSSL_free(utf8);
  return text;
}

// "2027-02-01T12:00:00Z"; nothing when the time cannot be read.
std::optional<std::string> iso8601_utc(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  std::array<char, 32> text{};
  // The text takes 20 characters for a four-digit year. strftime returns 0 when the result does
  // not fit.
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  if (length == 0) return std::nullopt;
  return std::string(text.data(), length);
}

std::optional<IdentityKind> kind_of(std::string_view common_name) {
  if (common_name.starts_with(application_name_prefix)) return IdentityKind::Application;
  if (common_name.starts_with(installer_name_prefix)) return IdentityKind::Installer;
  return std::nullopt;
}

}  // namespace

Result<IdentitySummary> summarize_identity_certificate(ByteView leaf_der) {
  // d2i_X509 takes its length as a long, so the size is checked before the cast below.
  if (leaf_der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return failure(ErrorKind::Malformed, "The certificate is too large");
  }
  const unsigned char* cursor = leaf_der.data();
  const Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(leaf_der.size())));
  // Empties OpenSSL's error queue, so that a failed parse is not mistaken for the error of a later
  // call.
  ERR_clear_error();
  // Parsing moves the cursor past the certificate. If it stops short of the end, bytes follow the
  // certificate and the input is refused.
  if (certificate == nullptr || cursor != leaf_der.data() + leaf_der.size()) {
    return failure(ErrorKind::Malformed, "The identity's certificate is not a DER certificate");
  }
  // The subject belongs to the certificate and must not be freed or used after it.
  const X509_NAME* subject = X509_get_subject_name(certificate.get());
  auto common_name = name_attribute(subject, NID_commonName);
  if (!common_name || common_name->empty()) {
    return failure(ErrorKind::Refused, "The certificate names no one (its subject has no common name)");
  }
  const auto kind = kind_of(*common_name);
  if (!kind) {
    return failure(ErrorKind::Refused, "\"" + *common_name +
                                           "\" is not a Developer ID identity: only \"Developer ID Application: "
                                           "…\" and \"Developer ID Installer: …\" certificates sign for notarization");
  }
  auto not_after = iso8601_utc(X509_get0_notAfter(certificate.get()));
  if (!not_after) return failure(ErrorKind::Malformed, "The certificate's end of validity cannot be read");
  std::string sha1 = sha1_hex(leaf_der);
  if (sha1.empty()) return failure(ErrorKind::Unavailable, "SHA-1 is not available to name the certificate");
  return IdentitySummary{
      .identity = std::move(*common_name),
      .kind = *kind,
      .team_id = name_attribute(subject, NID_organizationalUnitName).value_or(std::string()),
      .sha1 = std::move(sha1),
      .not_after = std::move(*not_after),
  };
}

std::string sha1_hex(ByteView bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
    ERR_clear_error();
    return {};
  }
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string text;
  text.reserve(static_cast<std::size_t>(length) * 2);
  // Each byte gives two digits, high half first: 0xa9 becomes "A9", and the 20 bytes of a SHA-1
  // become 40 digits.
  for (unsigned int index = 0; index < length; ++index) {
    text += digits[digest[index] >> 4U];
    text += digits[digest[index] & 0x0fU];
  }
  return text;
}

bool looks_like_sha1(std::string_view text) {
  // The cast matters: isxdigit is undefined for negative values, which a plain char can hold.
  return text.size() == 40 &&
         std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    // Changes ASCII letters only and ignores the locale, so digits and other bytes stay as they
    // are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace tollimerra::signing
