#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "services/signing/verification/code_directory_fields.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing::verification {

// One code directory of an architecture's signature, with the slot it sits
// in (the primary slot first).
struct SignedCodeDirectory {
  std::uint32_t slot = 0;
  stapling::ByteView bytes;
  CodeDirectoryFields fields;
};

// What the check of the CMS signature over an architecture's code
// directories found.
struct CmsFindings {
  std::vector<std::string> problems;
  // The signing chain's common names, leaf first.
  std::vector<std::string> authorities;
  // The leaf certificate's subject organizational unit: the team ID of a
  // Developer ID certificate.
  std::optional<std::string> signer_team;
  // The time of a secure timestamp that verified.
  std::optional<std::time_t> timestamp;
};

// Checks the detached CMS SignedData `cms` (DER) over `directories`: the
// message digest against the code directory it signs (the primary one in
// Apple's signatures), the other directories against the hash attributes,
// the signature, the secure timestamp, and the chain to one of `roots`.
[[nodiscard]] CmsFindings check_cms_signature(stapling::ByteView cms,
                                              const std::vector<SignedCodeDirectory>& directories,
                                              const std::vector<stapling::Bytes>& roots, std::time_t now);

}  // namespace tollimerra::signing::verification
