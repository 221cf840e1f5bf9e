#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <span>

#include "core/utf8.hpp"
#include "platform/parallel_deflate.hpp"
#include "platform/regular_file.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {
namespace {

// Deflate looks back at most this far, so priming a chunk with this many
// preceding bytes compresses it as if the stream had never been cut.
constexpr std::size_t dictionary_bytes = 32768;
constexpr std::size_t largest_stored_block = 65535;

std::string file_error(const std::filesystem::path& file, const std::string& description) {
  return decode_utf8_lossy(file.native()) + ": " + description;
}

std::string read_error(const std::filesystem::path& file, int error_number) {
  return file_error(file, system_error_text(error_number));
}

// One raw deflate stream per thread, reset for every chunk: setting one up
// costs far more than compressing a small file.
class Deflater {
 public:
  explicit Deflater(int level) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }

  // Compresses `data`, primed with `dictionary`; the stream ends there when
  // `last`, else it is flushed to a byte boundary so the next chunk can follow.
  // The compressed bytes stay valid until the next call.
  Result<std::span<const unsigned char>> compress(const unsigned char* dictionary, std::size_t dictionary_length,
                                                  const unsigned char* data, std::size_t length, bool last) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) return failure("could not set up deflate");
    if (dictionary_length > 0 &&
        deflateSetDictionary(&stream_, dictionary, static_cast<uInt>(dictionary_length)) != Z_OK) {
      return failure("could not set up deflate");
    }
    std::vector<unsigned char>& output = output_;
    const std::size_t bound = deflateBound(&stream_, static_cast<uLong>(length)) + 16;
    if (output.size() < bound) output.resize(bound);
    stream_.next_in = const_cast<unsigned char*>(data);  // NOLINT: zlib does not write through next_in
    stream_.avail_in = static_cast<uInt>(length);
    std::size_t produced = 0;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
      if (produced == output.size()) output.resize(output.size() * 2);
      stream_.next_out = output.data() + produced;
      stream_.avail_out = static_cast<uInt>(output.size() - produced);
      const int code = deflate(&stream_, flush);
      produced = output.size() - stream_.avail_out;
      if (code == Z_STREAM_END) break;
      if (code != Z_OK && code != Z_BUF_ERROR) return failure("deflate failed");
      if (stream_.avail_in == 0 && stream_.avail_out > 0) break;
    }
    return std::span<const unsigned char>(output.data(), produced);
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
  // Reused from chunk to chunk: fresh buffers of this size would each cost
  // their pages being mapped and cleared.
  std::vector<unsigned char> output_;
};

// Whether bytes look like random data (compressed or encrypted content,
// which is most of a bundle's images and asset catalogs). Their byte entropy
// is then within a few times the sampling bias of its 8-bit maximum; deflate
// would spend as much time on them as on anything else and gain nothing, so
// they are stored without trying. Anything deflate could shrink even by a
// little (JPEG data, machine code, text) scores well below.
bool entropy_near_maximum(const unsigned char* data, std::size_t length) {
  std::array<std::size_t, 256> counts{};
  for (std::size_t index = 0; index < length; ++index) ++counts[data[index]];
  const auto total = static_cast<double>(length);
  double entropy = 0;
  for (std::size_t count : counts) {
    if (count == 0) continue;
    const double share = static_cast<double>(count) / total;
    entropy -= share * std::log2(share);
  }
  const double sampling_bias = 255.0 / (2.0 * total * std::log(2.0));
  return entropy > 8.0 - 3.0 * sampling_bias;
}

bool looks_random(const unsigned char* data, std::size_t length) {
  constexpr std::size_t smallest_judged = 4096;
  constexpr std::size_t sample_bytes = 16384;
  if (length < smallest_judged) return false;
  // Most data is told apart by its first bytes already; only what passes
  // there is counted whole.
  if (length > sample_bytes && !entropy_near_maximum(data, sample_bytes)) return false;
  return entropy_near_maximum(data, length);
}

std::size_t stored_size(std::size_t length) {
  const std::size_t blocks = std::max<std::size_t>(1, (length + largest_stored_block - 1) / largest_stored_block);
  return length + blocks * 5;
}

// Stored deflate blocks: a one-byte header (only the last block of a stream
// is final), then the length and its complement, then the bytes themselves.
std::vector<unsigned char> stored_blocks(const unsigned char* data, std::size_t length, bool last) {
  std::vector<unsigned char> output;
  output.reserve(stored_size(length));
  std::size_t offset = 0;
  do {
    const std::size_t block = std::min(largest_stored_block, length - offset);
    const bool final_block = last && offset + block == length;
    const auto block_length = static_cast<std::uint16_t>(block);
    const auto complement = static_cast<std::uint16_t>(~block_length);
    output.push_back(final_block ? 1 : 0);
    output.push_back(static_cast<unsigned char>(block_length & 0xFFU));
    output.push_back(static_cast<unsigned char>(block_length >> 8U));
    output.push_back(static_cast<unsigned char>(complement & 0xFFU));
    output.push_back(static_cast<unsigned char>(complement >> 8U));
    output.insert(output.end(), data + offset, data + offset + block);
    offset += block;
  } while (offset < length);
  return output;
}

// Reads `length` bytes at `offset` into the front of `bytes`, which only grows.
Status read_range(const std::filesystem::path& file, std::uint64_t offset, std::size_t length,
                  std::vector<unsigned char>& bytes) {
  // The entry was a regular file when the tree was listed; whatever is there
  // now must still be one, and opening it must not wait.
  auto opened = open_regular_file(file, FinalLink::Refuse);
  if (!opened) return failure(opened.error().kind, file_error(file, opened.error().text));
  const int descriptor = opened->get();
  if (bytes.size() < length) bytes.resize(length);
  std::size_t done = 0;
  int error_number = 0;
  while (done < length) {
    const ssize_t count = ::pread(descriptor, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error_number = errno;
      break;
    }
    if (count == 0) {
      // The file shrank since it was listed; what it held is gone.
      error_number = ENODATA;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (error_number != 0) return failure(read_error(file, error_number));
  return {};
}

}  // namespace

ParallelDeflate::ParallelDeflate(std::vector<DeflateInput> inputs, DeflateSettings settings)
    : inputs_(std::move(inputs)), settings_(settings) {
  settings_.chunk_bytes =
      std::clamp<std::size_t>(settings_.chunk_bytes, dictionary_bytes, std::numeric_limits<std::uint32_t>::max() / 2);
  settings_.threads = std::max(1U, settings_.threads);
  settings_.chunks_ahead = std::max<std::size_t>(settings_.chunks_ahead, settings_.threads);
  for (std::size_t input = 0; input < inputs_.size(); ++input) {
    const std::uint64_t size = inputs_[input].size;
    std::uint64_t offset = 0;
    do {
      const std::uint64_t length = std::min<std::uint64_t>(settings_.chunk_bytes, size - offset);
      plan_.push_back({input, offset, length, offset + length == size});
      offset += length;
    } while (offset < size);
  }
  finished_.resize(plan_.size());
  threads_.reserve(settings_.threads);
  for (unsigned index = 0; index < settings_.threads; ++index) threads_.emplace_back([this] { work(); });
}

ParallelDeflate::~ParallelDeflate() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  threads_.clear();
}

Result<DeflatedChunk> ParallelDeflate::take(std::size_t input_index) {
  std::unique_lock lock(mutex_);
  const std::size_t sequence = next_to_take_;
  if (sequence >= plan_.size() || plan_[sequence].input != input_index) {
    return failure("archive entries were read out of order");
  }
  std::optional<Result<DeflatedChunk>>& slot = finished_[sequence];
  changed_.wait(lock, [&] { return slot.has_value(); });
  if (!slot) return failure("archive chunk missing");
  Result<DeflatedChunk> chunk = std::move(*slot);
  slot.reset();
  ++next_to_take_;
  lock.unlock();
  changed_.notify_all();
  return chunk;
}

void ParallelDeflate::work() {
  Deflater deflater(settings_.level);
  std::vector<unsigned char> bytes;
  while (true) {
    std::size_t sequence = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || (next_to_claim_ < plan_.size() && next_to_claim_ < next_to_take_ + settings_.chunks_ahead);
      });
      if (stopping_) return;
      sequence = next_to_claim_++;
    }

    const ChunkPlan& chunk = plan_[sequence];
    const std::filesystem::path& file = inputs_[chunk.input].file;
    const std::size_t primer = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.offset, dictionary_bytes));
    const auto length = static_cast<std::size_t>(chunk.length);
    Result<DeflatedChunk> outcome = [&]() -> Result<DeflatedChunk> {
      if (Status read = read_range(file, chunk.offset - primer, primer + length, bytes); !read) {
        return failure(read.error());
      }
      const unsigned char* data = bytes.data() + primer;
      DeflatedChunk result;
      result.length = chunk.length;
      result.last = chunk.last;
      result.crc = static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), data, static_cast<uInt>(length)));
      if (looks_random(data, length)) {
        result.data = stored_blocks(data, length, chunk.last);
        return result;
      }
      auto compressed = deflater.compress(bytes.data(), primer, data, length, chunk.last);
      if (!compressed) return failure(compressed.error().kind, file_error(file, compressed.error().text));
      result.data = compressed->size() <= stored_size(length)
                        ? std::vector<unsigned char>(compressed->begin(), compressed->end())
                        : stored_blocks(data, length, chunk.last);
      return result;
    }();

    {
      std::lock_guard lock(mutex_);
      finished_[sequence] = std::move(outcome);
    }
    changed_.notify_all();
  }
}

}  // namespace tollimerra
