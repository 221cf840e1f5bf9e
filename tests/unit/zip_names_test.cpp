#include <gtest/gtest.h>

#include "services/zip_names.hpp"

namespace tollimerra::zip {
namespace {

TEST(ZipNamesTest, StemsAndExtensionsFollowTheLastDotUnlessItLeadsTheName) {
  struct Case {
    std::string path;
    std::optional<std::string> stem;
    std::optional<std::string> extension;
  };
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
  EXPECT_EQ(temp_archive_name("/", 7, -5), "submission-7--5.zip");
  EXPECT_EQ(temp_archive_name("", 4294967295U, 0), "submission-4294967295-0.zip");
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

TEST(ZipNamesTest, VersionsKeepOnlyAsciiLettersDigitsDotsDashesAndUnderscores) {
  EXPECT_EQ(clean_version("1.2 (3)"), "1.23");
  EXPECT_EQ(clean_version("1.0-beta_2"), "1.0-beta_2");
  EXPECT_EQ(clean_version("../../etc/x"), "....etcx");
  EXPECT_EQ(clean_version("\u00fc\u2160 ()"), "");
}

TEST(ZipNamesTest, DistributionArchiveSitsBesideTheBundle) {
  struct Case {
    std::string bundle;
    std::optional<std::string> version;
    std::optional<std::string> archive;
  };
  const Case cases[] = {
      {"/Build/My App.app", "1.2 (3)", "/Build/My App-v1.23.zip"},
      {"/Build/My App.app", "45", "/Build/My App-v45.zip"},
      {"/Build/My App.app/", "45", "/Build/My App-v45.zip"},
      {"/Build/My App.app", "()", "/Build/My App.zip"},
      {"/Build/My App.app", std::nullopt, "/Build/My App.zip"},
      {"/Build/Tool.zip", std::nullopt, "/Build/Tool-distribution.zip"},
      {"/Build/Tool.zip/", std::nullopt, "/Build/Tool-distribution.zip"},
      {"Tool.zip", std::nullopt, "Tool-distribution.zip"},
      {"My App.app", "2", "My App-v2.zip"},
      {"/Build/..", std::nullopt, "/Build/output.zip"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    auto archive = distribution_archive_path(test.bundle, test.version);
    ASSERT_EQ(archive.has_value(), test.archive.has_value()) << test.bundle;
    if (archive) {
      EXPECT_EQ(archive->native(), *test.archive) << test.bundle;
    }
  }
}

TEST(ZipNamesTest, ComponentComparisonIgnoresTrailingSeparatorsAndDots) {
  EXPECT_TRUE(same_components("/a/b", "/a/b/"));
  EXPECT_TRUE(same_components("a/./b", "a/b"));
  EXPECT_FALSE(same_components("/a/b", "a/b"));
  EXPECT_FALSE(same_components("/a/b", "/a/c"));
}

}  // namespace
}  // namespace tollimerra::zip
