/*
 * Hashes code page by page, spread over several threads. The bytes come from three places in turn:
 * a head held in memory, the file up to the end of the kept part, and zeros up to the code limit.
 * Each thread takes a continuous run of pages and writes only its own elements of the shared
 * result, so no lock is needed. The outcomes are looked at only after all threads have been
 * joined.
 */
#include "services/signing/code_pages.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

namespace tollimerra::signing {
namespace {

// Pages are read this many bytes at a time by each thread.
constexpr std::uint64_t read_piece_size = std::uint64_t{1} << 20U;
// Less than this per thread costs more in starting threads than it saves.
constexpr std::uint64_t least_bytes_per_thread = std::uint64_t{8} << 20U;
constexpr unsigned most_threads = 8;

// Copies the bytes of `code` from `position` into `out`.
Status fill(const CodeBytes& code, std::uint64_t position, std::span<std::uint8_t> out) {
  if (position < code.head.size()) {
    const std::size_t taken = std::min<std::uint64_t>(out.size(), code.head.size() - position);
    std::memcpy(out.data(), code.head.data() + position, taken);
    out = out.subspan(taken);
    position += taken;
  }
  // By now `position` is at or past the end of the head, or `out` is empty. File offsets count
  // from the start of the image, so the head takes the place of the file's first bytes instead of
  // pushing them back.
  if (!out.empty() && position < code.kept_end) {
    const std::size_t taken = std::min<std::uint64_t>(out.size(), code.kept_end - position);
    TRY(code.file->read_into(code.image_offset + position, out.first(taken)));
    out = out.subspan(taken);
  }
  std::ranges::fill(out, std::uint8_t{0});
  return {};
}

// Hashes pages [first, end) of `code` into the same places of `hashes`.
Status hash_range(const CodeBytes& code, std::size_t page_size, std::uint64_t first, std::uint64_t end,
                  std::vector<crypto::Sha256Digest>& hashes) {
  // With 4096-byte pages a piece is 256 pages; a page larger than the piece size is still read
  // whole.
  const std::uint64_t pages_per_piece = std::max<std::uint64_t>(1, read_piece_size / page_size);
  Bytes buffer(std::min(end - first, pages_per_piece) * page_size);
  for (std::uint64_t page = first; page < end;) {
    const std::uint64_t pages = std::min(pages_per_piece, end - page);
    const std::uint64_t position = page * page_size;
    // Cuts the last piece at the code limit, so the final page is hashed short and not padded.
    // With a limit of 10000 and 4096-byte pages, page 2 covers 1808 bytes.
    const std::uint64_t length = std::min(pages * page_size, code.code_limit - position);
    const std::span<std::uint8_t> piece(buffer.data(), length);
    TRY(fill(code, position, piece));
    crypto::sha256_blocks(piece, page_size, std::span(hashes).subspan(page, pages));
    page += pages;
  }
  return {};
}

// hardware_concurrency may answer 0, which the clamp turns into 1. On eight cores 40 MiB gets five
// threads, and anything under 16 MiB gets one.
unsigned thread_count(std::uint64_t bytes) {
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1U, most_threads);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(bytes / least_bytes_per_thread, 1, cores));
}

}  // namespace

Result<std::vector<crypto::Sha256Digest>> hash_code_pages(const CodeBytes& code, std::size_t page_size) {
  // This order keeps the unsigned subtractions in fill() from wrapping around.
  if (code.head.size() > code.kept_end || code.kept_end > code.code_limit) {
    return failure(ErrorKind::Malformed, "the code to hash overlaps itself");
  }
  // Rounds up, so a partial page gets its own hash; `page_size` must not be zero.
  const std::uint64_t page_count = (code.code_limit + page_size - 1) / page_size;
  std::vector<crypto::Sha256Digest> hashes(page_count);
  const unsigned threads = thread_count(code.code_limit);
  std::vector<Status> outcomes(threads);
  {
    // The inner scope ends by joining the workers, so `hashes` and `outcomes` outlive every thread
    // that refers to them.
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    const std::uint64_t pages_per_thread = (page_count + threads - 1) / threads;
    for (unsigned index = 0; index < threads; ++index) {
      // Shares are rounded up and cut at the page count, so later ones may be smaller: ten pages
      // over four threads are split 3, 3, 3 and 1.
      const std::uint64_t first = std::min(page_count, index * pages_per_thread);
      const std::uint64_t end = std::min(page_count, first + pages_per_thread);
      auto work = [&code, page_size, first, end, &hashes, &outcome = outcomes[index]] {
        outcome = hash_range(code, page_size, first, end, hashes);
      };
      // The calling thread takes the last share itself.
      if (index + 1 < threads) {
        workers.emplace_back(work);
      } else {
        work();
      }
    }
  }
  // If several threads fail, the error of the lowest page range is the one returned.
  for (Status& outcome : outcomes) {
    if (!outcome) return failure(std::move(outcome).error());
  }
  return hashes;
}

}  // namespace tollimerra::signing
