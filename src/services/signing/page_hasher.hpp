#pragma once

#include <cstddef>
#include <vector>

#include "services/crypto/crypto.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// SHA-256 of every page of a byte stream that arrives in pieces of any
// size; the last page may be shorter.
class PageHasher {
 public:
  explicit PageHasher(std::size_t page_size) : page_size_(page_size) {}
  void update(ByteView bytes);
  // The hash of each page, including a partial last one.
  [[nodiscard]] std::vector<crypto::Sha256Digest> finish();

 private:
  std::size_t page_size_;
  Bytes pending_;
  std::vector<crypto::Sha256Digest> hashes_;
};

}  // namespace tollimerra::signing
