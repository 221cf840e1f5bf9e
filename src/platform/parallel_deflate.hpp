#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace tollimerra {

// One file to compress: its first `size` bytes make its deflate stream.
struct DeflateInput {
  std::filesystem::path file;
  std::uint64_t size = 0;
};

struct DeflateSettings {
  int level = 6;
  unsigned threads = 2;
  std::size_t chunk_bytes = 1024UL * 1024UL;
  // How many finished chunks may wait for the consumer; bounds memory.
  std::size_t chunks_ahead = 8;
};

// A piece of one file's raw deflate stream, with the CRC-32 of the bytes it
// holds. Concatenating a file's chunks in order gives its whole stream.
struct DeflatedChunk {
  std::vector<unsigned char> data;
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  bool last = false;
};

// Compresses many files on several threads while one consumer takes the
// results in order. Files are cut into chunks compressed independently, each
// primed with the 32 KiB that precede it, so a large file is spread over all
// threads and compresses as well as it would in one piece. A chunk that
// deflate would not shrink is written as stored blocks instead.
class ParallelDeflate {
 public:
  ParallelDeflate(std::vector<DeflateInput> inputs, DeflateSettings settings);
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;
  // Stops the threads; chunks nobody took are dropped.
  ~ParallelDeflate();

  // The next chunk of input `input_index`. Chunks must be taken in input
  // order, each file's chunks from the first to the one marked last. Fails
  // with "{path}: {system error}" when the file could not be read whole.
  [[nodiscard]] Result<DeflatedChunk> take(std::size_t input_index);

 private:
  struct ChunkPlan {
    std::size_t input = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool last = false;
  };

  void work();

  std::vector<DeflateInput> inputs_;
  DeflateSettings settings_;
  std::vector<ChunkPlan> plan_;
  std::vector<std::optional<Result<DeflatedChunk>>> finished_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_to_claim_ = 0;
  std::size_t next_to_take_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace tollimerra
