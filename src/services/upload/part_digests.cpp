#include "services/upload/part_digests.hpp"

#include <algorithm>

namespace tollimerra::crypto {
namespace {

// Enough slots that reading and hashing rarely wait for each other, small
// enough that a hand-over costs nothing beside the hashing of a slot.
constexpr std::size_t slot_count = 8;
constexpr std::size_t slot_bytes = std::size_t{256} * 1024;

}  // namespace

PartDigests::PartDigests(std::uint64_t part_size) : part_size_(part_size), slots_(slot_count) {
  for (Slot& slot : slots_) slot.bytes.resize(slot_bytes);
  thread_ = std::thread([this] { hash_handed_over(); });
}

PartDigests::~PartDigests() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::span<std::uint8_t> PartDigests::next_buffer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return handed_over_ - hashed_ < slots_.size(); });
  return slots_[handed_over_ % slots_.size()].bytes;
}

void PartDigests::hand_over(std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    slots_[handed_over_ % slots_.size()].size = size;
    ++handed_over_;
  }
  changed_.notify_all();
}

std::vector<Sha256Digest> PartDigests::finish() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (part_) digests_.push_back(part_->finish());
  part_.reset();
  return std::move(digests_);
}

void PartDigests::hash_handed_over() {
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return hashed_ < handed_over_ || ended_; });
    if (hashed_ == handed_over_) return;  // ended, and everything is hashed
    const Slot& slot = slots_[hashed_ % slots_.size()];
    lock.unlock();
    // The slot is the reader's again only once it is counted as hashed.
    feed(ByteView(slot.bytes.data(), slot.size));
    lock.lock();
    ++hashed_;
    lock.unlock();
    changed_.notify_all();
  }
}

void PartDigests::feed(ByteView chunk) {
  while (!chunk.empty()) {
    if (!part_) part_.emplace();
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), part_size_ - part_filled_));
    part_->update(chunk.first(taken));
    part_filled_ += taken;
    chunk = chunk.subspan(taken);
    if (part_filled_ == part_size_) {
      digests_.push_back(part_->finish());
      part_.reset();
      part_filled_ = 0;
    }
  }
}

}  // namespace tollimerra::crypto
