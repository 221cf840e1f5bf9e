#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "services/crypto/crypto.hpp"
#include "support/sample_bytes.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::crypto {
namespace {

using testing::sample_bytes;
using testing::TempDirectory;
using testing::write_file;

std::vector<std::uint8_t> repeated(std::uint8_t byte, std::size_t count) {
  return std::vector<std::uint8_t>(count, byte);
}

TEST(Sha256, KnownAnswers) {
  // FIPS 180-2 examples and the empty message.
  const struct {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(sha256_hex(entry.message), entry.digest) << entry.message;
    EXPECT_EQ(hex_encode(sha256(bytes_of(entry.message))), entry.digest) << entry.message;
  }
}

TEST(Sha256, PiecewiseHashingMatchesOneShot) {
  const std::string data = sample_bytes(20'000);
  for (const std::size_t piece : {1UL, 63UL, 64UL, 65UL, 4096UL}) {
    Sha256Hasher hasher;
    for (std::size_t offset = 0; offset < data.size(); offset += piece) {
      hasher.update(bytes_of(std::string_view(data).substr(offset, piece)));
    }
    EXPECT_EQ(hex_encode(hasher.finish()), sha256_hex(data)) << "pieces of " << piece;
  }
}

TEST(Sha256, BlocksMatchEachBlockHashedAlone) {
  const std::string data = sample_bytes(10'000);
  for (const std::size_t size : {0UL, 1UL, 4096UL, 4097UL, 8192UL, 10'000UL}) {
    const ByteView input = bytes_of(std::string_view(data).substr(0, size));
    std::vector<Sha256Digest> digests((size + 4095) / 4096);
    sha256_blocks(input, 4096, digests);
    for (std::size_t block = 0; block < digests.size(); ++block) {
      EXPECT_EQ(hex_encode(digests[block]),
                sha256_hex(input.subspan(block * 4096).first(std::min<std::size_t>(4096, size - block * 4096))))
          << "block " << block << " of " << size << " bytes";
    }
  }
}

TEST(HmacSha256, Rfc4231TestCases) {
  std::vector<std::uint8_t> key4;
  for (std::uint8_t byte = 1; byte <= 25; ++byte) key4.push_back(byte);
  const auto as_bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  const struct {
    const char* name;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> data;
    std::string mac;
  } cases[] = {
      {"1", repeated(0x0b, 20), as_bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", as_bytes("Jefe"), as_bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", repeated(0xaa, 20), repeated(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", key4, repeated(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"6 (key longer than a block)", repeated(0xaa, 131),
       as_bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7 (key and data longer than a block)", repeated(0xaa, 131),
       as_bytes("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
                "to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"empty key and data", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& entry : cases) EXPECT_EQ(hex_encode(hmac_sha256(entry.key, entry.data)), entry.mac) << entry.name;
}

TEST(Encoding, HexIsLowercaseWithLeadingZeros) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(hex_encode(bytes), "000fa0ff5c");
  EXPECT_EQ(hex_encode({}), "");
}

TEST(Encoding, Base64UrlWithoutPadding) {
  const auto as_bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string text;
  } cases[] = {
      // RFC 4648 section 10, with the padding dropped.
      {as_bytes(""), ""},
      {as_bytes("f"), "Zg"},
      {as_bytes("fo"), "Zm8"},
      {as_bytes("foo"), "Zm9v"},
      {as_bytes("foob"), "Zm9vYg"},
      {as_bytes("fooba"), "Zm9vYmE"},
      {as_bytes("foobar"), "Zm9vYmFy"},
      // The two characters where the URL alphabet differs: "-" and "_"
      // stand where standard base64 has "+" and "/".
      {{0xfb, 0xef, 0xbe}, "----"},
      {{0xff, 0xff, 0xff}, "____"},
      {{0xfb, 0xff}, "-_8"},
  };
  for (const auto& entry : cases) EXPECT_EQ(base64url_encode(entry.bytes), entry.text);
}

class ComputeSha256 : public ::testing::Test {
 protected:
  TempDirectory scratch_;
};

TEST_F(ComputeSha256, MatchesInMemoryDigestAroundTheBufferSize) {
  constexpr std::size_t buffer = file_hash_buffer_size;
  for (const std::size_t size : {0UL, 1UL, buffer - 1, buffer, buffer + 1, 2 * buffer, 3UL * 1024 * 1024 + 7}) {
    const std::string path = scratch_.file("sized-" + std::to_string(size));
    const std::string contents = sample_bytes(size);
    write_file(path, contents);
    const auto digest = compute_sha256(path);
    ASSERT_TRUE(digest.has_value()) << digest.error();
    EXPECT_EQ(*digest, sha256_hex(contents)) << "size " << size;
  }
}

TEST_F(ComputeSha256, EmptyFileHasTheDigestOfNothing) {
  const std::string path = scratch_.file("empty");
  write_file(path, "");
  EXPECT_EQ(compute_sha256(path), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(ComputeSha256, FailuresCarryTheSystemText) {
  const std::string folder = scratch_.file("folder");
  std::filesystem::create_directory(folder);
  const std::string fifo = scratch_.file("pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {scratch_.file("missing.zip"), "Failed to open file for hashing: No such file or directory"},
      {scratch_.file("missing-folder/file.zip"), "Failed to open file for hashing: No such file or directory"},
      // Only regular files have an end: a FIFO would wait for a writer
      // forever and /dev/zero would be hashed forever.
      {folder, "Failed to open file for hashing: not a regular file"},
      {fifo, "Failed to open file for hashing: not a regular file"},
      {"/dev/zero", "Failed to open file for hashing: not a regular file"},
      {"/dev/null", "Failed to open file for hashing: not a regular file"},
  };
  for (const auto& entry : cases) {
    const auto digest = compute_sha256(entry.path);
    ASSERT_FALSE(digest.has_value()) << entry.path;
    EXPECT_EQ(digest.error().text, entry.message);
  }
}

}  // namespace
}  // namespace tollimerra::crypto
