#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "services/crypto/crypto.hpp"

namespace tollimerra::crypto {

// The SHA-256 of each consecutive piece of `part_size` bytes of a stream,
// computed on a thread of its own from the very buffers the caller reads
// into: the caller hashes the whole stream meanwhile, so the two digests take
// about the time of one and the stream is still read once.
//
// The caller takes a buffer with `next_buffer()`, fills some of it, and
// gives it back with `hand_over()`; `finish()` ends the stream.
class PartDigests {
 public:
  explicit PartDigests(std::uint64_t part_size);
  PartDigests(const PartDigests&) = delete;
  PartDigests& operator=(const PartDigests&) = delete;
  // Waits for the thread, which hashes what it was given and ends.
  ~PartDigests();

  // A buffer to read into; waits while every buffer is still being hashed.
  [[nodiscard]] std::span<std::uint8_t> next_buffer();
  // The first `size` bytes of the buffer `next_buffer()` gave are the
  // stream's next bytes.
  void hand_over(std::size_t size);
  // Waits for every handed-over byte; the digests in order, the last part
  // shorter. Called once.
  [[nodiscard]] std::vector<Sha256Digest> finish();

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
  };

  void hash_handed_over();
  void feed(ByteView chunk);

  const std::uint64_t part_size_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t handed_over_ = 0;  // slots handed over, ever
  std::uint64_t hashed_ = 0;       // of those, slots hashed
  bool ended_ = false;

  // Only the hashing thread touches these until it has been joined.
  std::optional<Sha256Hasher> part_;
  std::uint64_t part_filled_ = 0;
  std::vector<Sha256Digest> digests_;

  std::thread thread_;
};

}  // namespace tollimerra::crypto
