#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// One of Apple's public certification authorities, carried in the program.
struct EmbeddedCertificate {
  // The file it was taken from ("DeveloperIDG2CA.cer").
  std::string_view name;
  ByteView der;
};

// Apple's root, Developer ID and timestamp authorities (DER), from the
// files in resources/apple-ca, embedded when the program is built.
[[nodiscard]] std::span<const EmbeddedCertificate> apple_authorities();

// The same certificates as owned bytes, for the chain builder's pool.
[[nodiscard]] std::vector<Bytes> apple_authority_certificates();

// The leaf (`certificates.front()`) followed by every authority up to a
// self-signed root, each found among the rest of `certificates`,
// `extra_authorities` and Apple's authorities. A certificate's issuer is
// the authority whose subject is its issuer name and, where both carry key
// identifiers, whose subject key identifier is the certificate's authority
// key identifier. Fails with NotFound when no issuer is known for a
// certificate of the chain, and with Malformed for bytes that are not a
// DER certificate.
[[nodiscard]] Result<std::vector<Bytes>> complete_chain(std::span<const Bytes> certificates,
                                                        std::span<const Bytes> extra_authorities = {});

}  // namespace tollimerra::signing
