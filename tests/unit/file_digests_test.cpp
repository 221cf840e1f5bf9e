#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/crypto/crypto.hpp"
#include "support/sample_bytes.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::crypto {
namespace {

// One read gives the whole file's digest and each part's, for part sizes
// that do and do not line up with the read buffer, for a file that ends on a
// part boundary, and for one that goes round the buffers the parts are
// hashed from several times.
TEST(HashFile, GivesTheFileDigestAndEachPartsFromOneRead) {
  testing::TempDirectory folder;
  struct Row {
    const char* name;
    std::size_t size;
    std::uint64_t part_size;
  };
  for (const Row& row : {Row{"parts across read boundaries", 350'001, 100'000},
                         Row{"parts of whole buffers", 4 * file_hash_buffer_size, 2 * file_hash_buffer_size},
                         Row{"one part shorter than the file", 10, 64},
                         Row{"more than the buffers shared with the part hashing hold", 5'000'003, 1'048'579}}) {
    SCOPED_TRACE(row.name);
    const std::string content = testing::sample_bytes(row.size);
    const auto path = folder / "file.bin";
    testing::write_file(path, content);

    std::uint64_t size_seen = 0;
    std::vector<std::uint64_t> progress;
    const auto digests = hash_file(
        path,
        [&](std::uint64_t size) {
          size_seen = size;
          return std::optional<std::uint64_t>(row.part_size);
        },
        [&](std::uint64_t done, std::uint64_t total) {
          EXPECT_EQ(total, row.size);
          progress.push_back(done);
        });
    ASSERT_TRUE(digests.has_value()) << digests.error();
    EXPECT_EQ(size_seen, row.size);
    EXPECT_EQ(digests->size, row.size);
    EXPECT_EQ(digests->sha256, sha256_hex(content));
    EXPECT_EQ(digests->part_size, row.part_size);
    std::vector<std::string> expected_parts;
    for (std::size_t offset = 0; offset < content.size(); offset += row.part_size) {
      expected_parts.push_back(sha256_hex(std::string_view(content).substr(offset, row.part_size)));
    }
    std::vector<std::string> parts;
    for (const auto& part : digests->part_sha256) parts.push_back(hex_encode(part));
    EXPECT_EQ(parts, expected_parts);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), row.size);
  }
}

TEST(HashFile, WithoutPartsGivesTheSameDigestAsComputeSha256AndItsFailures) {
  testing::TempDirectory folder;
  const auto path = folder / "file.bin";
  testing::write_file(path, testing::sample_bytes(70'000));
  const auto digests = hash_file(path, [](std::uint64_t) { return std::nullopt; });
  ASSERT_TRUE(digests.has_value());
  EXPECT_EQ(digests->sha256, compute_sha256(path));
  EXPECT_TRUE(digests->part_sha256.empty());

  const auto missing = hash_file(folder / "missing.bin", [](std::uint64_t) { return std::nullopt; });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "Failed to open file for hashing: No such file or directory");
  const auto directory = hash_file(folder.path(), [](std::uint64_t) { return std::nullopt; });
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().text, "Failed to open file for hashing: not a regular file");
}

}  // namespace
}  // namespace tollimerra::crypto
