#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// Makes the CMS signature of one code directory blob; called once per
// architecture.
class CodeDirectorySigner {
 public:
  virtual ~CodeDirectorySigner() = default;
  // The most bytes `sign` may answer: the signature's space is reserved
  // before the code is hashed, because the reservation changes the headers
  // that the hashes cover.
  [[nodiscard]] virtual std::size_t reserved_size() const = 0;
  [[nodiscard]] virtual Result<Bytes> sign(ByteView code_directory) = 0;
};

struct MachOSigningRequest {
  // The bundle identifier, else the file name (the caller decides).
  std::string identifier;
  // The leaf certificate's organizational unit.
  std::string team_id;
  // The entitlements property list (XML). Nothing keeps the entitlements
  // the file's present signature carries, if any.
  std::optional<Bytes> entitlements_xml;
  // SHA-256 of the bundle's Info.plist and of its CodeResources file, for
  // the main executable of a bundle.
  std::optional<Bytes> info_plist_hash;
  std::optional<Bytes> code_resources_hash;
};

struct MachOSigningOutcome {
  // What the notary service will likely object to, though the signature
  // itself was written (an SDK older than 10.9).
  std::vector<std::string> warnings;
};

// Signs every architecture of the Mach-O file at `path` (thin or universal)
// with the hardened runtime, replacing any signature it carries, and puts
// the signed file in its place in one rename: a failure leaves the file as
// it was. Failures: Unsupported for a file that is not little-endian
// Mach-O; Malformed for headers that point outside the file or leave no
// room for a signature; Refused for entitlements the notary service
// rejects; the signer's own error as it gave it.
[[nodiscard]] Result<MachOSigningOutcome> sign_macho_file(const std::filesystem::path& path,
                                                          const MachOSigningRequest& request,
                                                          CodeDirectorySigner& signer);

}  // namespace tollimerra::signing
