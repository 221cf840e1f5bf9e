#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "platform/random_access_file.hpp"
#include "services/crypto/crypto.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// The bytes a code directory's page hashes cover, as the signed file will
// hold them: `head` (the edited header and load commands), then the bytes
// of `file` that follow it in the image at `image_offset`, up to
// `kept_end`, then zeros up to `code_limit`. Offsets count from the start
// of the image.
struct CodeBytes {
  ByteView head;
  const RandomAccessFile* file = nullptr;
  std::uint64_t image_offset = 0;
  std::uint64_t kept_end = 0;
  std::uint64_t code_limit = 0;
};

// The SHA-256 of each `page_size` bytes of `code` (the last page possibly
// shorter), read and hashed on as many threads as the machine has cores,
// each through a buffer of its own, so memory stays a few MiB whatever the
// size.
[[nodiscard]] Result<std::vector<crypto::Sha256Digest>> hash_code_pages(const CodeBytes& code, std::size_t page_size);

}  // namespace tollimerra::signing
