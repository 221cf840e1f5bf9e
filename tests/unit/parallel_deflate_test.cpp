#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "platform/parallel_deflate.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra {
namespace {

using testing::TempDirectory;
using testing::write_file;

std::string inflate_raw(const std::vector<unsigned char>& stream) {
  z_stream inflater{};
  EXPECT_EQ(inflateInit2(&inflater, -MAX_WBITS), Z_OK);
  std::string output;
  std::vector<unsigned char> buffer(65536);
  inflater.next_in = const_cast<unsigned char*>(stream.data());  // NOLINT: zlib reads only
  inflater.avail_in = static_cast<uInt>(stream.size());
  int code = Z_OK;
  while (code == Z_OK) {
    inflater.next_out = buffer.data();
    inflater.avail_out = static_cast<uInt>(buffer.size());
    code = inflate(&inflater, Z_NO_FLUSH);
    output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - inflater.avail_out);
  }
  EXPECT_EQ(code, Z_STREAM_END) << "the stream must end exactly once, at its last chunk";
  EXPECT_EQ(inflater.avail_in, 0U);
  inflateEnd(&inflater);
  return output;
}

std::string sample(std::size_t length, unsigned seed, bool random) {
  std::mt19937 generator(seed);
  std::string bytes;
  while (bytes.size() < length) {
    if (random) {
      bytes += static_cast<char>(generator() & 0xFFU);
    } else {
      bytes += "entry " + std::to_string(generator() % 300) + ";";
    }
  }
  bytes.resize(length);
  return bytes;
}

TEST(ParallelDeflateTest, ChunkedStreamsInflateToTheFilesWithTheirCrc) {
  TempDirectory work;
  // Sizes around the chunk boundary, repeated text that refers back across
  // chunks, random data that is stored, and a mixture of both.
  const std::vector<std::string> contents = {
      "x",
      sample(32768, 1, false),
      sample(32769, 2, false),
      sample(200000, 3, false),
      sample(150000, 4, true),
      sample(70000, 5, false) + sample(70000, 6, true) + sample(70000, 5, false),
  };
  std::vector<DeflateInput> inputs;
  for (std::size_t index = 0; index < contents.size(); ++index) {
    const auto file = work / ("file" + std::to_string(index));
    write_file(file, contents[index]);
    inputs.push_back({file, contents[index].size()});
  }

  ParallelDeflate chunks(inputs, {.level = 6, .threads = 3, .chunk_bytes = 32768, .chunks_ahead = 4});
  for (std::size_t index = 0; index < contents.size(); ++index) {
    std::vector<unsigned char> stream;
    uLong crc = crc32(0, Z_NULL, 0);
    std::uint64_t length = 0;
    for (bool last = false; !last;) {
      auto chunk = chunks.take(index);
      ASSERT_TRUE(chunk) << chunk.error();
      stream.insert(stream.end(), chunk->data.begin(), chunk->data.end());
      crc = crc32_combine(crc, chunk->crc, static_cast<z_off_t>(chunk->length));
      length += chunk->length;
      last = chunk->last;
    }
    const auto& original = contents[index];
    EXPECT_EQ(length, original.size());
    EXPECT_EQ(inflate_raw(stream), original) << "file " << index;
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(original.data()), static_cast<uInt>(original.size())));
    // Random data is never made larger than storing it would be.
    EXPECT_LE(stream.size(), original.size() + 5 * (original.size() / 65535 + 1) + 5 * (original.size() / 32768 + 1));
  }
}

TEST(ParallelDeflateTest, FilesThatCannotBeReadWholeFailWithTheirPath) {
  TempDirectory work;
  write_file(work / "short", "only this");
  ParallelDeflate chunks({{work / "missing", 10}, {work / "short", 100000}},
                         {.level = 6, .threads = 2, .chunk_bytes = 32768, .chunks_ahead = 2});
  auto missing = chunks.take(0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, (work / "missing").string() + ": No such file or directory");
  auto shrunk = chunks.take(1);
  ASSERT_FALSE(shrunk);
  EXPECT_EQ(shrunk.error().text, (work / "short").string() + ": No data available");
  EXPECT_FALSE(chunks.take(0)) << "chunks are taken in order only";
}

}  // namespace
}  // namespace tollimerra
