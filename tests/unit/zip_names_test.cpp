/*
 * Pins down how archive names are built from a path and read back. The first test splits a path's
 * last part into stem and extension, the second checks names built on that stem, and the third
 * passes generated names to temp_archive_origin and expects their process and time back.
 */
#include <gtest/gtest.h>

#include "services/packaging/zip_names.hpp"

namespace tollimerra::zip {
namespace {

TEST(ZipNamesTest, StemsAndExtensionsFollowTheLastDotUnlessItLeadsTheName) {
  struct Case {
    std::string path;
    std::optional<std::string> stem;
    std::optional<std::string> extension;
  };
  // A trailing slash or "/." is skipped before the split. nullopt means there is no such part,
  // unlike the empty extension of "name.", where a dot stands with nothing after it. "..", "." and
  // "/" have neither part.
  const Case cases[] = {
      {"My App.app", "My App", "app"},
      {"/Build/My App.app/", "My App", "app"},
      {"/Build/My App.app/.", "My App", "app"},
      {"archive.tar.gz", "archive.tar", "gz"},
      {".hidden", ".hidden", std::nullopt},
      {".hidden.app", ".hidden", "app"},
      {"name.", "name", ""},
      {"a..b", "a.", "b"},
      {"Tool.APP", "Tool", "APP"},
      {"noextension", "noextension", std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"dir/..", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(file_stem(test.path), test.stem) << test.path;
    EXPECT_EQ(file_extension(test.path), test.extension) << test.path;
  }
}

TEST(ZipNamesTest, TemporaryAndSubmissionNames) {
  EXPECT_EQ(temp_archive_name("/Users/me/My App.app", 4242, 1700000000123), "My App-4242-1700000000123.zip");
  EXPECT_EQ(temp_archive_name("/Users/me/My App.app/", 4242, 5), "My App-4242-5.zip");
  EXPECT_EQ(temp_archive_name(".hidden", 1, 2), ".hidden-1-2.zip");
  // Without a stem, "submission" stands in. The second dash is the sign of the time -5.
  EXPECT_EQ(temp_archive_name("/", 7, -5), "submission-7--5.zip");
  EXPECT_EQ(temp_archive_name("", 4294967295U, 0), "submission-4294967295-0.zip");
  // The literal is split because a hex escape takes in every hex digit that follows, and "bad"
  // consists of them. The byte 0xFF is not valid UTF-8 and comes out as U+FFFD.
  EXPECT_EQ(temp_archive_name("/x/\xFF"
                              "bad.app",
                              1, 2),
            "\uFFFD"
            "bad-1-2.zip");

  EXPECT_EQ(submission_name("/tmp/My App-4242-7.zip"), "My App-4242-7.zip");
  EXPECT_EQ(submission_name("/Users/me/Installer.pkg"), "Installer.pkg");
  EXPECT_EQ(submission_name("/"), "submission.zip");
  // An archived bundle goes by its own name, never by the archive's.
  EXPECT_EQ(archived_bundle_name("/Users/me/Build/My App.app"), "My App.zip");
  EXPECT_EQ(archived_bundle_name("/Users/me/Build/My App.app/"), "My App.zip");
  EXPECT_EQ(archived_bundle_name("Plain"), "Plain.zip");
  EXPECT_EQ(archived_bundle_name("/"), "submission.zip");
  EXPECT_EQ(submission_name(""), "submission.zip");
}

// The clean-up of abandoned archives goes by this reading of their names:
// every name the packager makes gives back its process and time, and
// nothing else passes for one.
TEST(ZipNamesTest, OriginOfATemporaryArchiveName) {
  struct Row {
    std::string name;
    std::optional<TempArchiveOrigin> origin;
  };
  // The numbers are found from the end: My-App-2-17-5.zip gives process 17 and time 5, although
  // the stem has dashes and a digit too. The stem may be empty, but its dash must be there.
  // Process 0 is refused, as is 4294967296, one more than 32 bits hold.
  const std::vector<Row> rows = {
      {temp_archive_name("/Users/me/My App.app", 4242, 1700000000123), TempArchiveOrigin{4242, 1700000000123}},
      {temp_archive_name("/Users/me/My-App-2.app", 17, 5), TempArchiveOrigin{17, 5}},
      {temp_archive_name("/", 7, -5), TempArchiveOrigin{7, -5}},
      {temp_archive_name("", 4294967295U, 0), TempArchiveOrigin{4294967295U, 0}},
      {temp_archive_name("/x/12-34.app", 99, 1), TempArchiveOrigin{99, 1}},
      {"-1-2.zip", TempArchiveOrigin{1, 2}},
      {"My App-4242-1700000000123.ZIP", std::nullopt},
      {"My App-4242-1700000000123.zip.part", std::nullopt},
      {"My App-4242.zip", std::nullopt},
      {"4242-1700000000123.zip", std::nullopt},
      {"My App--1700000000123.zip", std::nullopt},
      {"My App-4242-.zip", std::nullopt},
      {"My App-42x2-1.zip", std::nullopt},
      {"My App-0-1.zip", std::nullopt},
      {"My App-4294967296-1.zip", std::nullopt},
      {"My App-1-99999999999999999999.zip", std::nullopt},
      {"notes.txt", std::nullopt},
      {".zip", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto origin = temp_archive_origin(row.name);
    // Ends the test on a mismatch, before row.origin is dereferenced below.
    ASSERT_EQ(origin.has_value(), row.origin.has_value());
    if (origin) {
      EXPECT_EQ(origin->process_id, row.origin->process_id);
      EXPECT_EQ(origin->millis, row.origin->millis);
    }
  }
}

}  // namespace
}  // namespace tollimerra::zip
