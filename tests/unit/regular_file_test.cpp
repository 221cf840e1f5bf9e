/*
 * Checks the two ways of opening a file named by the user: reading it whole up to a size limit,
 * and opening it for reads at an offset. Both run against real files, a FIFO and a directory in a
 * scratch folder, and against devices. A blocking open would show up as a test that hangs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/random_access_file.hpp"
#include "platform/regular_file.hpp"
#include "support/temp_directory.hpp"

// Files named by the user are read only when they are regular files, opened
// without waiting: a FIFO would block the open until a writer came, and a
// device such as /dev/zero never ends.
namespace tollimerra {
namespace {

using testing::TempDirectory;
using testing::write_file;

// scratch is declared first because the two paths are built from it. The FIFO never gets a writer.
struct Fixture {
  TempDirectory scratch;
  std::string fifo = scratch.file("pipe");
  std::string folder = scratch.file("folder");
  Fixture() {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
  }
};

TEST(ReadRegularFile, ReadsSmallRegularFilesAndRefusesEverythingElseAtOnce) {
  Fixture fixture;
  const std::string small = fixture.scratch.file("small");
  write_file(small, "key text\n");
  const std::string empty = fixture.scratch.file("empty");
  write_file(empty, "");
  const std::string limit_sized = fixture.scratch.file("limit");
  // Exactly at the limit of 100 bytes passes; the 101 bytes of the next file do not.
  write_file(limit_sized, std::string(100, 'l'));
  const std::string large = fixture.scratch.file("large");
  write_file(large, std::string(101, 'L'));
  const std::string link = fixture.scratch.file("link");
  std::filesystem::create_symlink(small, link);

  struct Case {
    std::string path;
    FinalLink final_link;
    std::string expected;  // the contents, or the failure after "!"
  };
  const std::vector<Case> cases{
      {small, FinalLink::Refuse, "key text\n"},
      {empty, FinalLink::Refuse, ""},
      {limit_sized, FinalLink::Refuse, std::string(100, 'l')},
      {link, FinalLink::Follow, "key text\n"},
      {large, FinalLink::Refuse, "!too large here"},
      {fixture.fifo, FinalLink::Follow, "!not a regular file"},
      {fixture.folder, FinalLink::Follow, "!not a regular file"},
      {"/dev/zero", FinalLink::Follow, "!not a regular file"},
      {"/dev/null", FinalLink::Follow, "!not a regular file"},
      {fixture.scratch.file("missing"), FinalLink::Follow, "!No such file or directory"},
  };
  for (const auto& [path, final_link, expected] : cases) {
    SCOPED_TRACE(path);
    auto read = read_regular_file(path, final_link, 100, "too large here");
    // A leading "!" marks an expected failure, and the rest is the exact error text. It works
    // because none of the file contents used here begin with that character.
    if (expected.starts_with('!')) {
      ASSERT_FALSE(read.has_value()) << *read;
      EXPECT_EQ(read.error().text, expected.substr(1));
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, expected);
    }
  }
  // The same link was read with Follow above, so only the link policy can cause this refusal.
  EXPECT_FALSE(read_regular_file(link, FinalLink::Refuse, 100, "too large here").has_value());
}

TEST(RandomAccessFile, OpensOnlyRegularFilesWithoutWaiting) {
  Fixture fixture;
  const std::string image = fixture.scratch.file("image.dmg");
  write_file(image, "0123456789");
  auto opened = RandomAccessFile::open(image);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ((*opened)->size(), 10U);
  // Offset 2 and length 3 give bytes 2 to 4 of the digits.
  EXPECT_EQ((*opened)->read(2, 3).value(), (std::vector<std::uint8_t>{'2', '3', '4'}));

  // Unlike the errors of read_regular_file above, these begin with the path.
  for (const std::string& path : {fixture.fifo, fixture.folder, std::string("/dev/zero")}) {
    auto refused = RandomAccessFile::open(path);
    ASSERT_FALSE(refused.has_value()) << path;
    EXPECT_EQ(refused.error().text, path + ": not a regular file");
  }
}

}  // namespace
}  // namespace tollimerra
