#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/random_access_file.hpp"
#include "platform/replacement_file.hpp"
#include "services/crypto/crypto.hpp"
#include "services/signing/entitlements.hpp"
#include "services/signing/macho_signer.hpp"
#include "services/signing/macho_slice.hpp"

namespace tollimerra::signing {

// How one image is rewritten: its new header and load commands, the bytes
// of the old image kept after them, and the space its signature takes.
struct SlicePlan {
  SliceLayout layout;
  Bytes header_and_commands;
  // The old image's bytes from the end of `header_and_commands` up to here
  // are kept; zeros follow up to `signature_offset`.
  std::uint64_t kept_end = 0;
  // Where the signature begins (the code limit) and the space it has.
  std::uint64_t signature_offset = 0;
  std::uint64_t signature_size = 0;
  Bytes requirements;
  std::optional<EntitlementBlobs> entitlements;
  // Special slot number to the hash the code directory keeps there.
  std::map<std::uint32_t, crypto::Sha256Digest> special_hashes;
  std::vector<std::string> warnings;

  [[nodiscard]] std::uint64_t signed_size() const { return signature_offset + signature_size; }
};

// Decides the rewrite of the image `layout` describes. Fails when there is
// no room for a new LC_CODE_SIGNATURE command, or when the entitlements
// are refused.
[[nodiscard]] Result<SlicePlan> plan_slice(const RandomAccessFile& file, SliceLayout layout,
                                           const MachOSigningRequest& request, std::size_t reserved_size);

// Appends the signed image to `output`: the edited headers and the kept
// bytes, hashed page by page, then the signature, padded to its space.
[[nodiscard]] Status write_signed_slice(const RandomAccessFile& file, const SlicePlan& plan,
                                        const MachOSigningRequest& request, CodeDirectorySigner& signer,
                                        ReplacementFile& output);

}  // namespace tollimerra::signing
