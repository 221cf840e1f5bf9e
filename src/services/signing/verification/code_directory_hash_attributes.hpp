#pragma once

#include <optional>
#include <vector>

#include <openssl/cms.h>
#include <openssl/evp.h>

#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing::verification {

// One digest of a code directory named by a signed attribute: the
// algorithm and the digest it gave.
struct NamedDigest {
  const EVP_MD* algorithm = nullptr;
  stapling::Bytes digest;
};

// The hash-agility attribute (1.2.840.113635.100.9.2): one (algorithm,
// digest) pair per code directory the signer vouches for. Nothing when the
// signer info has no such attribute; an empty list when it is damaged.
[[nodiscard]] std::optional<std::vector<NamedDigest>> agility_digests(CMS_SignerInfo* signer);

// The property list attribute (1.2.840.113635.100.9.1): the code
// directory hashes of its "cdhashes" array, each the first 20 bytes of a
// directory's digest under its own hash type. Nothing when absent.
[[nodiscard]] std::optional<std::vector<stapling::Bytes>> listed_code_directory_hashes(CMS_SignerInfo* signer);

}  // namespace tollimerra::signing::verification
