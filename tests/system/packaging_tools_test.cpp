/*
 * Runs the packager with real files and child processes, first with scripts in the place of ditto
 * and plutil, then with neither, when the built-in archiver and plist reader do the work. Every
 * test starts with fresh folders: scripts go to bin_, submission archives to temporary_, and the
 * bundle, the record and the distribution zips to work_. A test installs its scripts, calls
 * packager(), and then compares the recorded arguments, the error text or the archive itself.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <sstream>

#include "services/packaging/zip.hpp"
#include "support/child_process.hpp"
#include "support/scripts.hpp"

namespace tollimerra::zip {
namespace {

using std::filesystem::perms;
using testing::read_file;
using testing::run_tool;
using testing::TempDirectory;
using testing::write_file;
using testing::write_script;

// Milliseconds since the epoch. A fixed time makes the archive name predictable, down to its last
// three digits.
constexpr std::int64_t now = 1700000000123;

// Stand-ins for ditto and plutil are scripts in a folder of the test's own,
// found through the runner's search path; they record the arguments they
// were given, one per line, so the test sees exactly what a real process got.
class PackagingToolsTest : public ::testing::Test {
 protected:
  TempDirectory bin_;
  TempDirectory temporary_;
  TempDirectory work_;
  // This and record_ are built from work_, so work_ must stay declared above them: members are
  // initialised in order of declaration. The space in the name tests that paths stay whole.
  std::filesystem::path bundle_ = work_ / "My App.app";
  std::filesystem::path record_ = work_ / "record";

  void SetUp() override { write_file(bundle_ / "Contents" / "MacOS" / "My App", "binary"); }

  // 4242 and the fixed clock both end up in the name of a submission archive, as in "My
  // App-4242-1700000000123.zip". The runner searches bin_ alone, so a tool installed on the
  // machine is not picked up.
  [[nodiscard]] Packager packager() const {
    return Packager(PackagingTools{
        make_process_runner(bin_.path().string()), make_archiver(), make_plist_reader(), temporary_.path(), 4242,
        [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(now)); }});
  }
  // Splits at line breaks, so an argument holding one would show up as two entries. The final line
  // break adds no empty entry.
  [[nodiscard]] std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::istringstream stream(read_file(record_));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }
  // The fifth argument is the archive path. stat runs before anything is written to it, so the
  // mode recorded last proves that the file already existed, readable by its owner alone, when
  // ditto started.
  void install_recording_ditto() const {
    write_script(bin_.path(), "ditto",
                 "printf '%s\\n' \"$@\" > '" + record_.string() +
                     "'\n"
                     "stat -c %a \"$5\" >> '" +
                     record_.string() +
                     "'\n"
                     "printf 'zip' > \"$5\"\n");
  }
};

TEST_F(PackagingToolsTest, DittoGetsTheExactCommandLineAndAPrivateArchiveFile) {
  install_recording_ditto();
  auto prepared = packager().prepare_for_submission(bundle_);
  ASSERT_TRUE(prepared) << prepared.error();
  const std::filesystem::path archive = temporary_ / "My App-4242-1700000000123.zip";
  EXPECT_EQ(prepared->path, archive);
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{"-c", "-k", "--keepParent", bundle_.string(), archive.string(), "600"}));
  EXPECT_EQ(read_file(archive), "zip");
  // Cleaning up removes the archive only; the bundle it was made from must survive.
  ASSERT_TRUE(cleanup_prepared_submission(*prepared));
  EXPECT_FALSE(std::filesystem::exists(archive));
  EXPECT_TRUE(std::filesystem::exists(bundle_ / "Contents" / "MacOS" / "My App"));
}

TEST_F(PackagingToolsTest, DittoFailureTextIsItsStandardError) {
  // "progress" goes to standard output, so its absence from the expected text shows that only
  // standard error is quoted. The fourth argument is the bundle.
  write_script(bin_.path(), "ditto", "echo 'progress' ; echo \"ditto: $4: Operation not permitted\" >&2; exit 1\n");
  auto prepared = packager().prepare_for_submission(bundle_);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text,
            "Failed to zip .app bundle: ditto: " + bundle_.string() + ": Operation not permitted\n");
  // The archive file exists before ditto starts, so a failure has to remove it again.
  EXPECT_TRUE(std::filesystem::is_empty(temporary_.path()));

  auto archive = packager().create_distribution_zip(bundle_);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().text, "Failed to create zip: ditto: " + bundle_.string() + ": Operation not permitted\n");
}

TEST_F(PackagingToolsTest, PlutilIsAskedForTheShortVersionThenTheBundleVersion) {
  write_file(bundle_ / "Contents" / "Info.plist", "<plist/>");
  // Appends to the record, since plutil runs twice. The first key yields only blanks, which must
  // count as no version and lead to the second question.
  write_script(bin_.path(), "plutil",
               "printf '%s\\n' \"$@\" >> '" + record_.string() +
                   "'\n"
                   "case \"$2\" in CFBundleShortVersionString) printf ' \\t\\n' ;; *) printf '1.2 (3)\\n' ;; esac\n");
  write_script(bin_.path(), "ditto", "printf 'zip' > \"$5\"\n");

  auto archive = packager().create_distribution_zip(bundle_);
  ASSERT_TRUE(archive) << archive.error();
  // "1.2 (3)" becomes "1.23": the space and the parentheses are dropped from the file name. Unlike
  // a submission archive, this one lands beside the bundle.
  EXPECT_EQ(*archive, (work_ / "My App-v1.23.zip").string());
  const std::string plist = (bundle_ / "Contents" / "Info.plist").string();
  EXPECT_EQ(recorded(), (std::vector<std::string>{"-extract", "CFBundleShortVersionString", "raw", "-o", "-", plist,
                                                  "-extract", "CFBundleVersion", "raw", "-o", "-", plist}));
}

TEST_F(PackagingToolsTest, BuiltInStandInsWorkWhenTheToolsAreAbsent) {
  std::unique_ptr<void, decltype(&plist_free)> dictionary(plist_new_dict(), &plist_free);
  // The dictionary takes over the new string node, so freeing the dictionary frees both.
  plist_dict_set_item(dictionary.get(), "CFBundleShortVersionString", plist_new_string("2.1"));
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(dictionary.get(), &bytes, &length);
  // The length is passed explicitly because a binary plist contains zero bytes.
  write_file(bundle_ / "Contents" / "Info.plist", std::string(bytes, length));
  plist_to_bin_free(bytes);
  // Sets a mode with the execute bit, which must survive zipping and unzipping for the last check
  // to hold.
  std::filesystem::permissions(bundle_ / "Contents" / "MacOS" / "My App", perms::owner_all);

  auto prepared = packager().prepare_for_submission(bundle_);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(std::filesystem::status(prepared->path).permissions(), perms::owner_read | perms::owner_write);
  // The bundle folder itself is the top entry, matching what --keepParent asks of ditto, and each
  // folder comes before its contents.
  EXPECT_EQ(run_tool("zipinfo", {"-1", prepared->path.string()}),
            "My App.app/\nMy App.app/Contents/\nMy App.app/Contents/Info.plist\nMy App.app/Contents/MacOS/\n"
            "My App.app/Contents/MacOS/My App\n");
  ASSERT_TRUE(cleanup_prepared_submission(*prepared));

  auto archive = packager().create_distribution_zip(bundle_);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(*archive, (work_ / "My App-v2.1.zip").string());
  TempDirectory extracted;
  run_tool("unzip", {"-q", *archive, "-d", extracted.path().string()});
  EXPECT_EQ(read_file(extracted / "My App.app" / "Contents" / "MacOS" / "My App"), "binary");
  EXPECT_EQ(std::filesystem::status(extracted / "My App.app" / "Contents" / "MacOS" / "My App").permissions(),
            perms::owner_all);
}

}  // namespace
}  // namespace tollimerra::zip
