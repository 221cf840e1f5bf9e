/*
 * Packs a small bundle with the archiver and has the system's zip tools judge the result. A
 * fixture builds the bundle anew for each test, create_zip archives it, and zipinfo and unzip then
 * list, check or unpack the archive, so its reader is not the code that wrote it. The tests cover
 * names, modes, a round trip, size against zip, overwriting in place, a single file, and failures
 * with their exact messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "platform/archiver.hpp"
#include "support/child_process.hpp"
#include "support/temp_directory.hpp"
#include "support/text_lines.hpp"

namespace tollimerra {
namespace {

using std::filesystem::perms;
using testing::lines_of;
using testing::read_file;
using testing::run_tool;
using testing::TempDirectory;
using testing::write_file;

// The seed fixes the whole sequence, since the standard defines std::mt19937 bit for bit, so a
// failing run can be repeated with the same bytes. Such bytes barely compress, unlike those of
// text_bytes.
std::string random_bytes(std::size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(length, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFFU);
  return bytes;
}

// Lines that compress well without being all alike: the numbers run 0, 919, 838, 757 and come
// round after 1000 lines. The loop overshoots and the resize cuts the last line, so the result has
// exactly the asked length.
std::string text_bytes(std::size_t length) {
  std::string text;
  for (std::size_t line = 0; text.size() < length; ++line)
    text += "<key>Line " + std::to_string(line * 7919 % 1000) + "</key>\n";
  text.resize(length);
  return text;
}

// Uses lstat so that a link itself is described, even one whose target is missing. The value keeps
// the file type bits beside the permissions, so a link unpacked as a plain file shows up as a
// difference.
std::uint32_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return static_cast<std::uint32_t>(status.st_mode);
}

// A small application bundle with what real ones hold: an executable, a
// framework with version links, an empty folder, an empty file, a file
// larger than one compression chunk mixing text and random bytes, private
// modes, names with spaces and accents, and a link that points nowhere.
class ArchiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(contents_ / "Info.plist", text_bytes(900));
    // The literal is split because a hex escape takes all the hex digits that follow: in one
    // piece, the E would become part of the escape.
    write_file(contents_ / "MacOS" / "My App",
               "\x7f"
               "ELF" +
                   text_bytes(70000));
    std::filesystem::permissions(contents_ / "MacOS" / "My App", perms::owner_all | perms::group_read |
                                                                     perms::group_exec | perms::others_read |
                                                                     perms::others_exec);
    const auto framework = contents_ / "Frameworks" / "Kit.framework";
    write_file(framework / "Versions" / "A" / "Kit", random_bytes(5000, 1) + text_bytes(5000));
    std::filesystem::create_directory_symlink("A", framework / "Versions" / "Current");
    std::filesystem::create_symlink("Versions/Current/Kit", framework / "Kit");
    std::filesystem::create_symlink("../../nowhere", contents_ / "Dangling");
    std::filesystem::create_directories(contents_ / "Resources" / "Empty Folder");
    write_file(contents_ / "Resources" / "zero", "");
    write_file(contents_ / "Resources" / "R\u00e9sum\u00e9 file.txt", "accents\n");
    write_file(contents_ / "Resources" / "large.bin",
               text_bytes(1500000) + random_bytes(1200000, 2) + text_bytes(300000) + random_bytes(100, 3));
    write_file(contents_ / "Resources" / "Private" / "secret", "private\n");
    std::filesystem::permissions(contents_ / "Resources" / "Private" / "secret",
                                 perms::owner_read | perms::owner_write);
    std::filesystem::permissions(contents_ / "Resources" / "Private", perms::owner_all);
  }

  // The paths are initialised in the order of declaration, each from a member above it, so work_
  // has to stay first and bundle_ before contents_.
  TempDirectory work_;
  std::filesystem::path bundle_ = work_ / "My App.app";
  std::filesystem::path contents_ = bundle_ / "Contents";
  std::filesystem::path archive_ = work_ / "My App.zip";
};

TEST_F(ArchiverTest, ArchiveHasTheBundleAsItsOnlyTopEntryWithFoldersAndLinks) {
  ASSERT_TRUE(make_archiver()->create_zip(bundle_, archive_, ZipDestination::CreateOrOverwrite));
  const std::vector<std::string> names = lines_of(run_tool("zipinfo", {"-1", archive_.string()}));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "My App.app/");
  for (const auto& name : names) EXPECT_TRUE(name.starts_with("My App.app/")) << name;
  for (const char* expected : {"My App.app/Contents/", "My App.app/Contents/Resources/Empty Folder/",
                               "My App.app/Contents/Frameworks/Kit.framework/Versions/Current",
                               "My App.app/Contents/Resources/R\u00e9sum\u00e9 file.txt"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }

  // zipinfo's long listing shows the Unix mode each entry carries.
  std::map<std::string, std::string> modes;
  for (const auto& line : lines_of(run_tool("zipinfo", {"-l", archive_.string()}))) {
    // Heading and total lines do not hold this text and are skipped: the archive is My App.zip,
    // not My App.app. The mode is the first ten characters of an entry's line.
    const auto name_start = line.find("My App.app/");
    if (name_start != std::string::npos) modes[line.substr(name_start)] = line.substr(0, 10);
  }
  // Indexing the map with a missing name yields an empty string, so an absent entry fails the
  // comparison.
  EXPECT_EQ(modes["My App.app/Contents/MacOS/My App"], "-rwxr-xr-x");
  EXPECT_EQ(modes["My App.app/Contents/Frameworks/Kit.framework/Kit"], "lrwxrwxrwx");
  EXPECT_EQ(modes["My App.app/Contents/Resources/Private/"], "drwx------");
  EXPECT_EQ(modes["My App.app/Contents/Resources/Private/secret"], "-rw-------");
  run_tool("unzip", {"-tq", archive_.string()});
}

TEST_F(ArchiverTest, UnzipRestoresTheSameTree) {
  ASSERT_TRUE(make_archiver({.compression_level = 6, .threads = 3})
                  ->create_zip(bundle_, archive_, ZipDestination::CreateOrOverwrite));
  TempDirectory extracted;
  run_tool("unzip", {"-q", archive_.string(), "-d", extracted.path().string()});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(extracted.path()), {}), 1);

  std::size_t compared = 0;
  // The iterator does not follow links to folders, so Versions/Current counts once, as a link, and
  // the files in Versions/A are not visited twice.
  for (auto iterator = std::filesystem::recursive_directory_iterator(bundle_);
       iterator != std::filesystem::recursive_directory_iterator(); ++iterator) {
    const auto& original = iterator->path();
    const auto copy = extracted / "My App.app" / original.lexically_relative(bundle_);
    ASSERT_EQ(mode_of(copy), mode_of(original)) << original;
    // Links come first because is_regular_file follows them: Kit.framework/Kit would otherwise be
    // compared as the file it leads to.
    if (iterator->is_symlink()) {
      EXPECT_EQ(std::filesystem::read_symlink(copy), std::filesystem::read_symlink(original)) << original;
    } else if (iterator->is_regular_file()) {
      EXPECT_EQ(read_file(copy), read_file(original)) << original;
    }
    ++compared;
  }
  // Every entry of the archive but the top folder stands for one of these.
  EXPECT_EQ(compared + 1, lines_of(run_tool("zipinfo", {"-1", archive_.string()})).size());
}

TEST_F(ArchiverTest, ArchiveIsNoLargerThanZipMakesIt) {
  ASSERT_TRUE(make_archiver()->create_zip(bundle_, archive_, ZipDestination::CreateOrOverwrite));
  const auto reference = work_ / "reference.zip";
  // The sh after the script fills $0, so the paths arrive as $1 and $2. Changing folder first
  // makes zip store names from My App.app down, and -y keeps links as links, so both archives hold
  // the same tree.
  run_tool("sh",
           {"-c", "cd \"$1\" && zip -qry \"$2\" \"My App.app\"", "sh", work_.path().string(), reference.string()});
  EXPECT_LE(std::filesystem::file_size(archive_), std::filesystem::file_size(reference));
}

TEST_F(ArchiverTest, ExistingDestinationIsOverwrittenInPlaceKeepingItsMode) {
  // The bundle's files come to about 3 MB, so the old 10 MB are longer than the new archive, and
  // the file has to be cut to size as well as written over.
  write_file(archive_, std::string(10'000'000, 'x'));
  std::filesystem::permissions(archive_, perms::owner_read | perms::owner_write);
  const auto inode = [](const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
  };
  const auto before = inode(archive_);
  ASSERT_TRUE(make_archiver()->create_zip(bundle_, archive_, ZipDestination::CreateOrOverwrite));
  // The same inode means the file itself was written to, not replaced by another one renamed over
  // it.
  EXPECT_EQ(inode(archive_), before);
  EXPECT_EQ(mode_of(archive_) & 07777U, 0600U);
  run_tool("unzip", {"-tq", archive_.string()});
}

TEST_F(ArchiverTest, SingleFileBecomesTheOnlyEntry) {
  write_file(work_ / "Tool.pkg", "package");
  ASSERT_TRUE(make_archiver()->create_zip(work_ / "Tool.pkg", archive_, ZipDestination::CreateOrOverwrite));
  EXPECT_EQ(run_tool("zipinfo", {"-1", archive_.string()}), "Tool.pkg\n");
}

TEST_F(ArchiverTest, FailuresNameThePathAndLeaveNothingBehind) {
  // Opening a pipe that nobody reads fails at once instead of waiting.
  ::mkfifo((work_ / "pipe.zip").c_str(), 0600);
  struct Case {
    std::filesystem::path source;
    std::filesystem::path destination;
    std::string error;
    ZipDestination kind = ZipDestination::CreateOrOverwrite;
  };
  const Case cases[] = {
      {work_ / "Missing.app", archive_, (work_ / "Missing.app").string() + ": No such file or directory"},
      {bundle_, work_ / "no-folder" / "x.zip",
       (work_ / "no-folder" / "x.zip").string() + ": No such file or directory"},
      {bundle_, work_ / "pipe.zip", (work_ / "pipe.zip").string() + ": No such device or address"},
      {bundle_, "/dev/null", "/dev/null: not a regular file"},
      // A file that was to be there already is not made.
      {bundle_, archive_, archive_.string() + ": No such file or directory", ZipDestination::Existing},
  };
  for (const auto& test : cases) {
    auto written = make_archiver()->create_zip(test.source, test.destination, test.kind);
    ASSERT_FALSE(written) << test.destination;
    EXPECT_EQ(written.error().text, test.error);
  }
  // The first and last cases had archive_ as their destination. The pipe and the device must still
  // be what they were, not removed as failed output.
  EXPECT_FALSE(std::filesystem::exists(archive_));
  EXPECT_TRUE(std::filesystem::is_fifo(work_ / "pipe.zip"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace tollimerra
