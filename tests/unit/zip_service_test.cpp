/*
 * Runs the packager against temporary directories, a scripted process runner and a recording
 * archiver, so no real ditto or plutil is needed. One group of tests follows a submission:
 * prepare_for_submission yields either the path itself or a temporary archive, and
 * cleanup_prepared_submission or finish_with_cleanup removes that archive afterwards. Another
 * group covers the distribution archive placed beside its source, and the last the bundle version
 * that goes into its name. A fixed clock and process number make the temporary names predictable.
 * Scripts must be installed before a packager is made, because it looks for its tools at that
 * moment.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <tuple>

#include "services/packaging/zip.hpp"
#include "support/fake_process_runner.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::zip {
namespace {

using tollimerra::testing::exited;
using tollimerra::testing::FakeProcessRunner;
using tollimerra::testing::read_file;
using tollimerra::testing::TempDirectory;
using tollimerra::testing::write_file;

constexpr std::int64_t now = 1700000000123;

// The clock stands still, so each packager starts from the same temporary name. A later name in a
// test therefore means that earlier ones were taken, not that time has passed.
std::chrono::system_clock::time_point wall_now() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(now));
}

// Stands in for the built-in archiver. It notes each call before deciding whether to fail, so
// failed attempts are recorded as well, and on success leaves the text "archive" at the
// destination for tests to read back.
class RecordingArchiver final : public Archiver {
 public:
  Status create_zip(const std::filesystem::path& source, const std::filesystem::path& destination,
                    ZipDestination kind) override {
    calls.emplace_back(source, destination, kind);
    // A failure returns before anything is written, so a file left at the destination would have
    // to be one the packager made itself.
    if (failure_text) return failure(*failure_text);
    write_file(destination, "archive");
    return {};
  }
  std::vector<std::tuple<std::filesystem::path, std::filesystem::path, ZipDestination>> calls;
  std::optional<std::string> failure_text;
};

// Looks at the path itself without following a symlink, so a link's target cannot lend it the
// expected mode.
std::filesystem::perms permissions_of(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions();
}

// Keeps archives for submission in temporary_ and bundles in work_, so a test can require
// temporary_ to be empty without its own input getting in the way. Both fakes are shared with the
// packagers made here, which lets a test read the recorded calls after the packager is gone.
class PackagerTest : public ::testing::Test {
 protected:
  TempDirectory temporary_;
  TempDirectory work_;
  std::shared_ptr<FakeProcessRunner> runner_ = std::make_shared<FakeProcessRunner>();
  std::shared_ptr<RecordingArchiver> archiver_ = std::make_shared<RecordingArchiver>();
  // A packager looks for its tools when it is made, so each use makes one
  // after the test has installed what it needs.
  [[nodiscard]] Packager packager() const {
    return Packager(PackagingTools{
        .processes = runner_,
        .archiver = archiver_,
        .plist_reader = make_plist_reader(),
        .temporary_directory = temporary_.path(),
        .process_id = 4242,
        .wall_now = wall_now,
    });
  }

  // Makes a directory with an Info.plist inside, which is what the version lookup needs to find.
  // Its content is a placeholder; tests that have the list parsed overwrite it first.
  std::filesystem::path make_bundle(const std::string& name = "My App.app") {
    std::filesystem::path bundle = work_ / name;
    write_file(bundle / "Contents" / "Info.plist", "<plist/>");
    return bundle;
  }
  // The stem and the 4242 must match make_bundle's default name and the process number in
  // packager(). With the default time this is My App-4242-1700000000123.zip, the first name the
  // packager tries.
  std::filesystem::path temp_archive(std::int64_t millis = now) const {
    return temporary_ / ("My App-4242-" + std::to_string(millis) + ".zip");
  }
  // The script writes to the last argument, where the packager puts the destination. The exit code
  // and error text are captured by value because the script runs after this method has returned.
  void install_ditto(int exit_code = 0, std::string standard_error = {}) {
    runner_->install("ditto", [exit_code, standard_error](const FakeProcessRunner::Call& call) {
      write_file(call.arguments.back(), "zip data");
      return exited(exit_code, "", standard_error);
    });
  }
  [[nodiscard]] bool temporary_directory_is_empty() const { return std::filesystem::is_empty(temporary_.path()); }
};

TEST_F(PackagerTest, FilesAndMissingPathsAreSentUnchangedAndNeverRemoved) {
  // Ditto is made available so that the empty call list below shows it was not wanted, rather than
  // not found.
  install_ditto();
  write_file(work_ / "Archive.zip", "zip");
  write_file(work_ / "Disk.dmg", "dmg");
  // The missing path ends in .app on purpose: the suffix alone does not make it a bundle to
  // archive, and reporting its absence is not left to this step.
  for (const auto& path : {work_ / "Archive.zip", work_ / "Disk.dmg", work_ / "missing.app"}) {
    auto prepared = packager().prepare_for_submission(path);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->path, path);
    EXPECT_FALSE(prepared->temp_zip_path);
    EXPECT_EQ(prepared->file_name(), path.filename().string());
    // With no temporary path recorded, clean-up succeeds without removing anything. The reads at
    // the end confirm that the user's own files survive it.
    EXPECT_TRUE(cleanup_prepared_submission(*prepared));
  }
  EXPECT_TRUE(runner_->calls.empty());
  EXPECT_EQ(read_file(work_ / "Archive.zip"), "zip");
  EXPECT_EQ(read_file(work_ / "Disk.dmg"), "dmg");
}

TEST_F(PackagerTest, BundleIsArchivedByDittoIntoAPrivateFileCreatedBeforehand) {
  const std::filesystem::path bundle = make_bundle();
  // Filled in while the script runs, as a mode read afterwards could not show that the file was
  // private before any data went in. It stays empty if ditto is never started, which fails the
  // comparison below.
  std::optional<std::filesystem::perms> mode_seen_by_ditto;
  runner_->install("ditto", [&](const FakeProcessRunner::Call& call) {
    mode_seen_by_ditto = permissions_of(call.arguments.back());
    write_file(call.arguments.back(), "zip data");
    return exited(0);
  });

  auto prepared = packager().prepare_for_submission(bundle);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_EQ(runner_->calls.size(), 1U);
  EXPECT_EQ(runner_->calls[0].program, "ditto");
  EXPECT_EQ(runner_->calls[0].arguments,
            (std::vector<std::string>{"-c", "-k", "--keepParent", bundle.string(), temp_archive().string()}));
  EXPECT_EQ(mode_seen_by_ditto, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(prepared->path, temp_archive());
  EXPECT_EQ(prepared->temp_zip_path, temp_archive());
  // The service hears the bundle's name; the archive keeps its unique one.
  EXPECT_EQ(prepared->file_name(), "My App.zip");

  ASSERT_TRUE(cleanup_prepared_submission(*prepared));
  EXPECT_FALSE(std::filesystem::exists(temp_archive()));
  EXPECT_TRUE(std::filesystem::exists(bundle / "Contents" / "Info.plist"));
  // A second clean-up finds nothing to remove, which is no failure.
  EXPECT_TRUE(cleanup_prepared_submission(*prepared));
}

TEST_F(PackagerTest, ATakenTemporaryNameIsNeverWrittenThrough) {
  const std::filesystem::path bundle = make_bundle();
  install_ditto();
  write_file(temp_archive(), "someone else's");
  write_file(work_ / "victim", "precious");
  // The link takes the second name. An archive opened through it would overwrite the victim, so
  // the packager has to treat an existing link like an existing file and move on by one more
  // millisecond, to now + 2.
  std::filesystem::create_symlink(work_ / "victim", temp_archive(now + 1));

  auto prepared = packager().prepare_for_submission(bundle);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->path, temp_archive(now + 2));
  EXPECT_EQ(read_file(temp_archive()), "someone else's");
  EXPECT_EQ(read_file(work_ / "victim"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(temp_archive(now + 1)));
}

TEST_F(PackagerTest, GivesUpWhenEveryNearbyNameIsTaken) {
  const std::filesystem::path bundle = make_bundle();
  install_ditto();
  // Takes the names from now to now + 99. The name for now + 100 is still free, so the expected
  // failure also shows that the search ends before reaching it.
  for (std::int64_t millis = now; millis < now + 100; ++millis) write_file(temp_archive(millis), "");

  auto prepared = packager().prepare_for_submission(bundle);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text, "Failed to zip .app bundle: File exists");
  EXPECT_TRUE(runner_->calls.empty());
}

TEST_F(PackagerTest, ArchivingFailuresCarryTheirPrefixAndLeaveNoTemporaryFile) {
  const std::filesystem::path bundle = make_bundle();
  struct Case {
    FakeProcessRunner::Script ditto;
    std::string error;
  };
  // In the first case ditto cannot be run, in the second it runs and exits with 1. The first
  // passes on the runner's message; the second uses the error output with its newline kept and the
  // bad byte replaced, and ignores standard output. The file created beforehand must be gone after
  // both, even when ditto has put partial data in it.
  const Case cases[] = {
      {[](const auto&) -> Result<ProcessOutput> { return failure("Permission denied"); },
       "Failed to zip .app bundle: Permission denied"},
      {[](const FakeProcessRunner::Call& call) -> Result<ProcessOutput> {
         write_file(call.arguments.back(), "partial");
         return exited(1, "ignored output",
                       "ditto: \xFF"
                       "bad bundle\n");
       },
       "Failed to zip .app bundle: ditto: \uFFFD"
       "bad bundle\n"},
  };
  for (const auto& test : cases) {
    // The packager for each case must see that case's script, so the runner is replaced and filled
    // before the packager is constructed.
    runner_ = std::make_shared<FakeProcessRunner>();
    runner_->install("ditto", test.ditto);
    Packager packager(PackagingTools{runner_, archiver_, make_plist_reader(), temporary_.path(), 4242, wall_now});
    auto prepared = packager.prepare_for_submission(bundle);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().text, test.error);
    EXPECT_TRUE(temporary_directory_is_empty());
  }
}

TEST_F(PackagerTest, BuiltInArchiverStandsInWhenDittoIsAbsent) {
  const std::filesystem::path bundle = make_bundle();
  auto prepared = packager().prepare_for_submission(bundle);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_EQ(archiver_->calls.size(), 1U);
  // The kind is Existing because the packager has already created the private file under its
  // unique name. A distribution archive has no such file and asks for CreateOrOverwrite instead.
  EXPECT_EQ(archiver_->calls[0], std::make_tuple(bundle, temp_archive(), ZipDestination::Existing));
  EXPECT_EQ(read_file(temp_archive()), "archive");
  // Frees the first name and empties the directory. Otherwise this archive would still be there
  // when the check at the end expects no leftovers from the failed attempt.
  ASSERT_TRUE(cleanup_prepared_submission(*prepared));

  archiver_->failure_text = "/x/My App.app/Contents: Permission denied";
  prepared = packager().prepare_for_submission(bundle);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text, "Failed to zip .app bundle: /x/My App.app/Contents: Permission denied");
  EXPECT_TRUE(temporary_directory_is_empty());
}

TEST_F(PackagerTest, CleanupReportsRemovalFailures) {
  // A directory with content cannot be removed as a file.
  write_file(temporary_ / "stuck.zip" / "inside", "x");
  const PreparedSubmission stuck{temporary_ / "stuck.zip", temporary_ / "stuck.zip"};
  auto cleaned = cleanup_prepared_submission(stuck);
  ASSERT_FALSE(cleaned);
  EXPECT_EQ(cleaned.error().text, "Failed to remove temporary zip: Directory not empty");
}

TEST_F(PackagerTest, WorkFailureWinsOverCleanupFailureAndCleanupAlwaysRuns) {
  const std::filesystem::path bundle = make_bundle();
  install_ditto();
  struct Case {
    bool work_fails;
    bool cleanup_fails;
    Result<int> expected;
  };
  // The columns are work_fails, cleanup_fails and the expected outcome. When both fail, the caller
  // gets "upload failed"; the clean-up error shows up only where the work itself returned 7.
  const Case cases[] = {
      {false, false, 7},
      {true, false, failure("upload failed")},
      {true, true, failure("upload failed")},
      {false, true, failure("Failed to remove temporary zip: Directory not empty")},
  };
  for (const auto& test : cases) {
    std::filesystem::path used;
    // As the submission does it: prepare, work, then clean up.
    auto prepared = packager().prepare_for_submission(bundle);
    ASSERT_TRUE(prepared) << prepared.error();
    const auto work = [&]() -> Result<int> {
      used = prepared->path;
      if (test.cleanup_fails) {
        // Swaps the archive for a directory of the same name with a file in it, which cannot be
        // removed as a single file. That makes the later clean-up fail without touching
        // permissions.
        std::filesystem::remove(prepared->path);
        write_file(prepared->path / "blocker", "");
      }
      if (test.work_fails) return failure("upload failed");
      return 7;
    };
    // The argument work() is evaluated before the function is entered, so the work is finished and
    // used is set by the time clean-up starts.
    auto outcome = finish_with_cleanup(*prepared, work());
    EXPECT_EQ(outcome, test.expected);
    if (!test.cleanup_fails) {
      EXPECT_FALSE(std::filesystem::exists(used));
    }
    // Clears the blocking directory that the failed clean-up leaves behind, so the next case finds
    // the first temporary name free again.
    std::filesystem::remove_all(used);
  }
}

TEST_F(PackagerTest, DistributionArchiveIsMadeByDittoBesideTheBundle) {
  const std::filesystem::path bundle = make_bundle();
  install_ditto();
  // The version becomes part of a file name, so the spaces, parentheses and newline are left out:
  // "1.2 (3)" turns into "1.23" and the archive into My App-v1.23.zip.
  runner_->install("plutil", [](const FakeProcessRunner::Call&) { return exited(0, "1.2 (3)\n"); });

  auto archive = packager().create_distribution_zip(bundle);
  ASSERT_TRUE(archive) << archive.error();
  const std::filesystem::path expected = work_ / "My App-v1.23.zip";
  EXPECT_EQ(*archive, expected.string());
  // The first call is plutil's. It answers for the first key, so the second key is not asked for
  // and ditto comes next.
  ASSERT_EQ(runner_->calls.size(), 2U);
  EXPECT_EQ(runner_->calls[1].program, "ditto");
  EXPECT_EQ(runner_->calls[1].arguments,
            (std::vector<std::string>{"-c", "-k", "--keepParent", bundle.string(), expected.string()}));
}

TEST_F(PackagerTest, RelativePathsStartingWithADashAreNotTakenForOptions) {
  // This script writes no file, because the destination is relative and would land in the
  // directory the tests run from.
  runner_->install("ditto", [](const FakeProcessRunner::Call&) { return exited(0); });
  auto archive = packager().create_distribution_zip("-rf.zip");
  ASSERT_TRUE(archive) << archive.error();
  // The "./" prefix is put on for the tool's command line alone; the caller gets the path back
  // without it.
  EXPECT_EQ(*archive, "-rf-distribution.zip");
  ASSERT_EQ(runner_->calls.size(), 1U);
  EXPECT_EQ(runner_->calls[0].arguments,
            (std::vector<std::string>{"-c", "-k", "--keepParent", "./-rf.zip", "./-rf-distribution.zip"}));
}

TEST_F(PackagerTest, DistributionArchiveFailures) {
  const std::filesystem::path bundle = make_bundle();
  struct Case {
    std::optional<FakeProcessRunner::Script> ditto;
    std::optional<std::string> archiver_failure;
    std::string error;
  };
  // The prefix tells the stages apart: "Failed to run ditto" when the process cannot be run,
  // "Failed to create zip" when ditto exits with an error or the archiver fails.
  const Case cases[] = {
      {[](const auto&) -> Result<ProcessOutput> { return failure("Exec format error"); }, std::nullopt,
       "Failed to run ditto: Exec format error"},
      {[](const auto&) -> Result<ProcessOutput> { return exited(2, "out", "ditto: no space\n"); }, std::nullopt,
       "Failed to create zip: ditto: no space\n"},
      {std::nullopt, "/w/My App.zip: No space left on device",
       "Failed to create zip: /w/My App.zip: No space left on device"},
  };
  for (const auto& test : cases) {
    auto runner = std::make_shared<FakeProcessRunner>();
    // A case without a script leaves ditto uninstalled, which sends the packager to the archiver.
    if (test.ditto) runner->install("ditto", *test.ditto);
    archiver_->failure_text = test.archiver_failure;
    Packager packager(PackagingTools{runner, archiver_, make_plist_reader(), temporary_.path(), 1,
                                     [] { return std::chrono::system_clock::time_point{}; }});
    auto archive = packager.create_distribution_zip(bundle);
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().text, test.error);
  }

  // The cases above used runners of their own, so runner_ has no calls yet. The root and the empty
  // path have no parent to put an archive in, and that must be noticed before a tool is started.
  install_ditto();
  for (const char* rootless : {"/", ""}) {
    auto archive = packager().create_distribution_zip(rootless);
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().text, "Cannot determine parent directory");
  }
  EXPECT_TRUE(runner_->calls.empty());
}

TEST_F(PackagerTest, DistributionArchiveOfAFileGetsItsOwnName) {
  write_file(work_ / "Tool.zip", "zip");
  auto archive = packager().create_distribution_zip(work_ / "Tool.zip");
  ASSERT_TRUE(archive) << archive.error();
  // The "-distribution" suffix keeps the result apart from its source. With the stem alone,
  // Tool.zip would be written over itself.
  EXPECT_EQ(*archive, (work_ / "Tool-distribution.zip").string());
  ASSERT_EQ(archiver_->calls.size(), 1U);
  EXPECT_EQ(archiver_->calls[0],
            std::make_tuple(work_ / "Tool.zip", work_ / "Tool-distribution.zip", ZipDestination::CreateOrOverwrite));
  EXPECT_EQ(read_file(work_ / "Tool.zip"), "zip");
}

TEST_F(PackagerTest, BundleVersionAsksPlutilForEachKeyInTurn) {
  const std::filesystem::path bundle = make_bundle();
  const std::string plist = (bundle / "Contents" / "Info.plist").string();
  using Answers = std::map<std::string, Result<ProcessOutput>>;
  struct Case {
    Answers answers;
    std::optional<std::string> version;
    std::size_t calls;
  };
  // Blank output or a non-zero exit moves on to CFBundleVersion, and a no-break space counts as
  // blank. A failure to run plutil ends the lookup after one call, even though the second key
  // would have answered 7. The byte 0xFF is not blank: it becomes U+FFFD and is taken as the
  // version.
  const Case cases[] = {
      {{{"CFBundleShortVersionString", exited(0, " 1.2 (3)\n")}}, "1.2 (3)", 1},
      {{{"CFBundleShortVersionString", exited(1)}, {"CFBundleVersion", exited(0, "45\n")}}, "45", 2},
      {{{"CFBundleShortVersionString", exited(0, " \u00a0\n\t")}, {"CFBundleVersion", exited(0, "7")}}, "7", 2},
      {{{"CFBundleShortVersionString", exited(0, "\xFF")}}, "\uFFFD", 1},
      {{{"CFBundleShortVersionString", failure("Permission denied")}, {"CFBundleVersion", exited(0, "7")}},
       std::nullopt,
       1},
      {{{"CFBundleShortVersionString", exited(1)}, {"CFBundleVersion", exited(0, "\n")}}, std::nullopt, 2},
  };
  for (const auto& test : cases) {
    runner_ = std::make_shared<FakeProcessRunner>();
    runner_->install("plutil", [&](const FakeProcessRunner::Call& call) -> Result<ProcessOutput> {
      // Checks the fixed arguments, with the key put in as received; which key comes first is
      // checked after the call. The "-" after "-o" sends the value to standard output, where the
      // packager reads it.
      EXPECT_EQ(call.arguments, (std::vector<std::string>{"-extract", call.arguments[1], "raw", "-o", "-", plist}));
      auto answer = test.answers.find(call.arguments[1]);
      // A key without an answer in the table behaves like one plutil cannot extract.
      return answer == test.answers.end() ? exited(1) : answer->second;
    });
    Packager packager(PackagingTools{runner_, archiver_, make_plist_reader(), temporary_.path(), 1,
                                     [] { return std::chrono::system_clock::time_point{}; }});
    EXPECT_EQ(packager.bundle_version(bundle), test.version);
    ASSERT_EQ(runner_->calls.size(), test.calls);
    EXPECT_EQ(runner_->calls[0].arguments[1], "CFBundleShortVersionString");
    if (test.calls > 1) {
      EXPECT_EQ(runner_->calls[1].arguments[1], "CFBundleVersion");
    }
  }
}

TEST_F(PackagerTest, BundleVersionReadsNothingForOtherPaths) {
  // Plutil would answer 9 to any question, so nullopt below has to come from the check of the
  // path.
  runner_->install("plutil", [](const FakeProcessRunner::Call&) { return exited(0, "9"); });
  const std::filesystem::path upper = make_bundle("Upper.APP");
  const std::filesystem::path no_plist = work_ / "Empty.app";
  std::filesystem::create_directories(no_plist / "Contents");
  // Here the list exists but the directory is not named .app. Upper.APP is the opposite case: it
  // has a list, yet the suffix is compared with regard to case.
  write_file(work_ / "Tool.zip" / "Contents" / "Info.plist", "");
  for (const auto& path : {upper, no_plist, work_ / "Tool.zip", work_ / "Missing.app"}) {
    EXPECT_EQ(packager().bundle_version(path), std::nullopt) << path;
  }
  EXPECT_TRUE(runner_->calls.empty());
}

// Lets a unique_ptr own a libplist node, which is an untyped pointer that must be released with
// plist_free. Freeing the dictionary frees the values set in it too.
struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};

enum class PlistFormat { Xml, Binary };

void write_plist(const std::filesystem::path& path, const std::function<void(plist_t)>& fill, PlistFormat format) {
  std::unique_ptr<void, PlistDeleter> dictionary(plist_new_dict());
  fill(dictionary.get());
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (format == PlistFormat::Xml) {
    plist_to_xml(dictionary.get(), &bytes, &length);
  } else {
    plist_to_bin(dictionary.get(), &bytes, &length);
  }
  // The length is passed along because the binary format can contain zero bytes, at which a plain
  // C string would end.
  write_file(path, std::string(bytes, length));
  if (format == PlistFormat::Xml) {
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin_free(bytes);
  }
}

TEST_F(PackagerTest, BundleVersionReadsPropertyListsItselfWithoutPlutil) {
  const std::filesystem::path bundle = make_bundle();
  const std::filesystem::path plist = bundle / "Contents" / "Info.plist";
  struct Case {
    std::function<void(plist_t)> fill;
    std::optional<std::string> version;
  };
  // Strings are trimmed, and a blank one gives way to the next key, as with plutil. The integer 45
  // is accepted and read as "45", but a boolean is not a version. Without either key there is no
  // version.
  const Case cases[] = {
      {[](plist_t dictionary) {
         plist_dict_set_item(dictionary, "CFBundleShortVersionString", plist_new_string("2.0.1"));
         plist_dict_set_item(dictionary, "CFBundleVersion", plist_new_string("99"));
       },
       "2.0.1"},
      {[](plist_t dictionary) {
         plist_dict_set_item(dictionary, "CFBundleShortVersionString", plist_new_string(" \n"));
         plist_dict_set_item(dictionary, "CFBundleVersion", plist_new_string(" 99 "));
       },
       "99"},
      {[](plist_t dictionary) { plist_dict_set_item(dictionary, "CFBundleVersion", plist_new_uint(45)); }, "45"},
      {[](plist_t dictionary) { plist_dict_set_item(dictionary, "CFBundleVersion", plist_new_bool(1)); }, std::nullopt},
      {[](plist_t dictionary) { plist_dict_set_item(dictionary, "CFBundleName", plist_new_string("App")); },
       std::nullopt},
  };
  for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
    for (const auto& test : cases) {
      // Replaces the list from the previous round, so one bundle serves every case in both
      // formats.
      write_plist(plist, test.fill, format);
      EXPECT_EQ(packager().bundle_version(bundle), test.version);
    }
  }
  // A list that cannot be parsed counts as having no version.
  write_file(plist, "not a property list");
  EXPECT_EQ(packager().bundle_version(bundle), std::nullopt);
}

}  // namespace
}  // namespace tollimerra::zip
