#include "services/signing/apple_authorities.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "services/signing/cms_openssl.hpp"

namespace tollimerra::signing {
namespace {

// Real chains are three or four certificates long; the limit only stops a
// pool whose certificates issue each other in a circle.
constexpr std::size_t longest_chain = 8;

struct Candidate {
  const Bytes* der = nullptr;
  openssl::Certificate certificate;
};

std::string name_text(const X509_NAME* name) {
  std::array<char, 256> buffer{};
  X509_NAME_oneline(name, buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

bool same_octets(const ASN1_OCTET_STRING* first, const ASN1_OCTET_STRING* second) {
  return ASN1_OCTET_STRING_cmp(first, second) == 0;
}

// Whether `authority` issued `certificate`: the names match and, when both
// name a key, the keys too (Apple's roots and intermediates have been
// reissued under the same names with new keys).
bool issued_by(X509* certificate, X509* authority) {
  if (X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(authority)) != 0) return false;
  const ASN1_OCTET_STRING* authority_key = X509_get0_authority_key_id(certificate);
  const ASN1_OCTET_STRING* subject_key = X509_get0_subject_key_id(authority);
  if (authority_key != nullptr && subject_key != nullptr && !same_octets(authority_key, subject_key)) return false;
  return true;
}

bool self_issued(const X509* certificate) {
  return X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(certificate)) == 0;
}

}  // namespace

std::vector<Bytes> apple_authority_certificates() {
  std::vector<Bytes> certificates;
  for (const auto& authority : apple_authorities()) {
    certificates.emplace_back(authority.der.begin(), authority.der.end());
  }
  return certificates;
}

Result<std::vector<Bytes>> complete_chain(std::span<const Bytes> certificates,
                                          std::span<const Bytes> extra_authorities) {
  const openssl::ErrorQueueScope errors;
  if (certificates.empty()) return failure(ErrorKind::Usage, "no certificate to build a chain from");
  openssl::Certificate leaf = openssl::read_certificate(certificates.front());
  if (leaf == nullptr) return failure(ErrorKind::Malformed, "the signing certificate is not a DER certificate");

  // The identity's own certificates come first, so that the authorities it
  // was issued with are preferred over Apple's copies of the same names.
  const std::vector<Bytes> apple = apple_authority_certificates();
  std::vector<Candidate> pool;
  auto add_to_pool = [&](std::span<const Bytes> source) -> Status {
    for (const auto& der : source) {
      openssl::Certificate certificate = openssl::read_certificate(der);
      if (certificate == nullptr) {
        return failure(ErrorKind::Malformed, "an authority certificate is not a DER certificate");
      }
      pool.push_back(Candidate{&der, std::move(certificate)});
    }
    return {};
  };
  TRY(add_to_pool(certificates.subspan(1)));
  TRY(add_to_pool(extra_authorities));
  TRY(add_to_pool(apple));

  std::vector<Bytes> chain{certificates.front()};
  X509* current = leaf.get();
  while (!self_issued(current)) {
    if (chain.size() >= longest_chain) {
      return failure(ErrorKind::Malformed, "the certificate chain is longer than " + std::to_string(longest_chain));
    }
    auto issuer = std::find_if(pool.begin(), pool.end(), [&](const Candidate& candidate) {
      return issued_by(current, candidate.certificate.get()) &&
             std::find(chain.begin(), chain.end(), *candidate.der) == chain.end();
    });
    if (issuer == pool.end()) {
      return failure(ErrorKind::NotFound, "no certificate authority known for \"" +
                                              name_text(X509_get_issuer_name(current)) + "\", the issuer of \"" +
                                              name_text(X509_get_subject_name(current)) + "\"");
    }
    chain.push_back(*issuer->der);
    current = issuer->certificate.get();
  }
  return chain;
}

}  // namespace tollimerra::signing
