#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/random_access_file.hpp"
#include "services/crypto/crypto.hpp"
#include "services/signing/code_pages.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::signing {
namespace {

using testing::TempDirectory;

constexpr std::size_t page = 4096;

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// The signed image spelled out in memory, and each of its pages hashed alone.
std::vector<crypto::Sha256Digest> expected_pages(const std::string& file, const Bytes& head, std::uint64_t image_offset,
                                                 std::uint64_t kept_end, std::uint64_t code_limit) {
  std::string image(head.begin(), head.end());
  image += file.substr(image_offset + head.size(), kept_end - head.size());
  image.resize(code_limit, '\0');
  std::vector<crypto::Sha256Digest> hashes;
  for (std::size_t at = 0; at < image.size(); at += page) {
    hashes.push_back(crypto::sha256(crypto::bytes_of(std::string_view(image).substr(at, page))));
  }
  return hashes;
}

TEST(CodePages, HashEveryPageOfTheImageAsTheSignedFileWillHoldIt) {
  TempDirectory folder;
  // Large enough that two or more threads share the work on any machine
  // with two cores.
  const std::string contents = random_bytes((std::size_t{41} << 20U) + 12'345);
  testing::write_file(folder / "image", contents);
  auto file = RandomAccessFile::open(folder / "image");
  ASSERT_TRUE(file) << file.error();
  const Bytes head(3000, 0xab);

  struct Case {
    const char* name;
    std::uint64_t image_offset;
    std::uint64_t kept_end;
    std::uint64_t code_limit;
  };
  const std::vector<Case> cases{
      {"the head alone, within one page", 0, head.size(), head.size()},
      {"a small image ending mid-page, zeros after it", 4096, 10'000, 10'016},
      {"zeros that cross a page boundary", 0, 3 * page - 5, 3 * page + 11},
      {"a large image from inside the file", 16'384, (std::uint64_t{40} << 20U) - 7, (std::uint64_t{40} << 20U) + 9},
      {"a large image ending on a page boundary", 4096, std::uint64_t{40} << 20U, std::uint64_t{40} << 20U},
  };
  for (const Case& entry : cases) {
    const CodeBytes code{.head = head,
                         .file = file->get(),
                         .image_offset = entry.image_offset,
                         .kept_end = entry.kept_end,
                         .code_limit = entry.code_limit};
    const auto hashes = hash_code_pages(code, page);
    ASSERT_TRUE(hashes) << entry.name << ": " << hashes.error();
    EXPECT_TRUE(*hashes == expected_pages(contents, head, entry.image_offset, entry.kept_end, entry.code_limit))
        << entry.name;
  }
}

TEST(CodePages, RefuseBoundsThatOverlapAndReportAShortFile) {
  TempDirectory folder;
  testing::write_file(folder / "image", random_bytes(20'000));
  auto file = RandomAccessFile::open(folder / "image");
  ASSERT_TRUE(file) << file.error();
  const Bytes head(100, 1);

  const auto overlapping = hash_code_pages(
      CodeBytes{.head = head, .file = file->get(), .image_offset = 0, .kept_end = 50, .code_limit = 60}, page);
  ASSERT_FALSE(overlapping);
  EXPECT_EQ(overlapping.error().kind, ErrorKind::Malformed);

  // The image claims more bytes than the file has.
  const auto short_file = hash_code_pages(
      CodeBytes{.head = head, .file = file->get(), .image_offset = 8192, .kept_end = 16'384, .code_limit = 16'384},
      page);
  ASSERT_FALSE(short_file);
  EXPECT_EQ(short_file.error().text, "unexpected end of file");
}

}  // namespace
}  // namespace tollimerra::signing
