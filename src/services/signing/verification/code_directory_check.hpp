#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/signing/signature_verifier.hpp"
#include "services/signing/verification/code_directory_fields.hpp"
#include "services/stapling/byte_source.hpp"
#include "services/stapling/code_signature.hpp"

namespace tollimerra::signing::verification {

// What a code directory is checked against: the architecture's image, where
// its signature begins, the signature's other blobs and, for a bundle's
// main executable, the bundle's files.
struct CodeDirectorySubject {
  const stapling::ByteSource& image;
  std::uint64_t signature_offset = 0;
  const std::vector<stapling::SignatureBlob>& blobs;
  const BundleContext& bundle;
};

// Checks the hashes of one code directory: every code page up to its code
// limit, and the special slots of the blobs and bundle files present. Each
// fault found is one sentence in the answer; an empty answer means the
// directory matches.
[[nodiscard]] std::vector<std::string> check_code_directory(stapling::ByteView directory,
                                                            const CodeDirectoryFields& fields,
                                                            const CodeDirectorySubject& subject);

}  // namespace tollimerra::signing::verification
