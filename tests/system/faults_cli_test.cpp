#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line_fixture.hpp"
#include "support/text_lines.hpp"

// Faults on the way of a submission, met by the executable: each fails with
// a text that says what happened, and no temporary archive is left.
namespace tollimerra::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FaultsCliTest : public CommandLineStandinTest {
 protected:
  // The two ways of submitting from the command line, for `path`.
  [[nodiscard]] static std::vector<std::vector<std::string>> submissions_of(const std::string& path) {
    return {{"submit", path}, {"call", "submit_for_notarization", Json{{"filePath", path}}.dump()}};
  }
};

// The temporary folder is a real file system that fills up while the bundle
// is archived: a 1 MiB tmpfs mounted over TMPDIR in a mount namespace of the
// child's own (a user namespace makes that possible without privileges).
// What the folder holds afterwards is listed from inside that namespace,
// where the tmpfs is seen.
TEST_F(FaultsCliTest, AFullTemporaryFolderFailsTheArchiveAndLeavesNothing) {
  const std::string bundle = make_bundle("Big App.app", std::size_t{4} << 20U).string();
  constexpr int no_namespace = 97;
  const std::string script =
      "mount -t tmpfs -o size=1m,mode=0700 tollimerra-full \"$TMPDIR\" || exit 97\n"
      "\"$@\"\n"
      "status=$?\n"
      "echo \"left in TMPDIR: [$(ls -A \"$TMPDIR\")]\"\n"
      "exit $status\n";
  for (const auto& submission : submissions_of(bundle)) {
    SCOPED_TRACE(submission.front());
    std::vector<std::string> command = {"unshare", "--map-root-user",    "--mount", "sh", "-c", script,
                                        "sh",      TOLLIMERRA_EXECUTABLE};
    command.insert(command.end(), submission.begin(), submission.end());
    const ChildResult result = RunningChild(command, {}, environment()).wait();
    if (result.exit_status == no_namespace) GTEST_SKIP() << "no mount namespace here: " << result.standard_error;
    EXPECT_EQ(result.exit_status, 1) << result.standard_error;
    EXPECT_THAT(result.standard_error,
                AllOf(HasSubstr("Failed to zip .app bundle: "), HasSubstr("No space left on device")));
    const std::vector<std::string> lines = lines_of(result.standard_output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "left in TMPDIR: []");
  }
  EXPECT_EQ(recorded(), Json::array()) << "a failed archive is never announced to the service";
}

// The connection breaks part-way through the body of the upload's one PUT,
// by a reset or a plain close: the upload fails with the transport's reason
// and the archive is removed.
TEST_F(FaultsCliTest, AConnectionDroppedDuringTheUploadFailsItAndLeavesNothing) {
  const std::string bundle = make_bundle("My App.app", std::size_t{1} << 20U).string();
  for (const char* fault : {"reset", "close"}) {
    for (const auto& submission : submissions_of(bundle)) {
      SCOPED_TRACE(std::string(fault) + " " + submission.front());
      ASSERT_TRUE(standin().control("DELETE", "/requests"));
      script({{"route", "upload"}, {"fault", fault}, {"afterRequestBytes", 65536}});
      const ChildResult result = tollimerra(submission);
      EXPECT_EQ(result.exit_status, 1) << result.standard_error;
      EXPECT_THAT(result.standard_error, HasSubstr("S3 upload request failed: "));
      EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
      const Json uploads = recorded("upload");
      ASSERT_EQ(uploads.size(), 1U) << uploads.dump();
      EXPECT_EQ(uploads.at(0).at("fault"), fault);
    }
  }
}

}  // namespace
}  // namespace tollimerra::testing
