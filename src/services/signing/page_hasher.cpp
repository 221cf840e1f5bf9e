/*
 * Cuts a stream into pages and hashes each one as soon as it is full. Bytes short of a page wait
 * in `pending_` for the next update(), or for finish(), which hashes them unpadded.
 */
#include "services/signing/page_hasher.hpp"

#include <algorithm>

namespace tollimerra::signing {

void PageHasher::update(ByteView bytes) {
  if (!pending_.empty()) {
    const std::size_t taken = std::min(page_size_ - pending_.size(), bytes.size());
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    bytes = bytes.subspan(taken);
    if (pending_.size() < page_size_) return;
    hashes_.push_back(crypto::sha256(pending_));
    pending_.clear();
  }
  // Whole pages are hashed where they lie, without a copy.
  while (bytes.size() >= page_size_) {
    hashes_.push_back(crypto::sha256(bytes.first(page_size_)));
    bytes = bytes.subspan(page_size_);
  }
  // Less than a page is left: 10000 new bytes at a page size of 4096 leave 1808.
  pending_.assign(bytes.begin(), bytes.end());
}

std::vector<crypto::Sha256Digest> PageHasher::finish() {
  if (!pending_.empty()) hashes_.push_back(crypto::sha256(pending_));
  pending_.clear();
  return std::move(hashes_);
}

}  // namespace tollimerra::signing
