#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "services/signing/verification/openssl_handles.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing::verification {

// A store that trusts `roots` (DER), judges every certificate as of `at`,
// and accepts the critical extensions Apple puts in its code-signing
// certificates. Fails with kind Malformed when a root cannot be read.
[[nodiscard]] Result<TrustStore> make_trust_store(const std::vector<stapling::Bytes>& roots, std::time_t at);

// What the check of a signer's chain found: the subject common names from
// the leaf up (as far as the chain could be followed) and, when the chain is
// not trusted, why.
struct ChainFindings {
  std::vector<std::string> authorities;
  std::optional<std::string> problem;
};

// Checks that `leaf`, with the help of `intermediates`, chains to a root of
// `store` and may sign code.
[[nodiscard]] ChainFindings check_code_signing_chain(X509* leaf, STACK_OF(X509) * intermediates, X509_STORE* store);

}  // namespace tollimerra::signing::verification
