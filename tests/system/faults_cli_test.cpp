#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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
using ::testing::Not;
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
// by a reset or a plain close: the file is sent again whole, the submission
// goes through, and the archive is removed.
TEST_F(FaultsCliTest, AConnectionDroppedDuringTheUploadIsSentAgainAndLeavesNothing) {
  const std::string bundle = make_bundle("My App.app", std::size_t{1} << 20U).string();
  for (const char* fault : {"reset", "close"}) {
    for (const auto& submission : submissions_of(bundle)) {
      SCOPED_TRACE(std::string(fault) + " " + submission.front());
      ASSERT_TRUE(standin().control("DELETE", "/requests"));
      script({{"route", "upload"}, {"fault", fault}, {"afterRequestBytes", 65536}, {"times", 1}});
      const ChildResult result = tollimerra(submission);
      EXPECT_EQ(result.exit_status, 0) << result.standard_error;
      EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
      const Json uploads = recorded("upload");
      ASSERT_EQ(uploads.size(), 2U) << uploads.dump();
      EXPECT_EQ(uploads.at(0).at("fault"), fault);
      EXPECT_TRUE(uploads.at(1).at("fault").is_null()) << uploads.dump();
    }
  }
}

// An upload the storage refuses for good leaves a submission without its
// file: `submit` still prints its id on the first line, as on success, and
// says what became of it.
TEST_F(FaultsCliTest, AnUploadRefusedForGoodStillPrintsTheSubmissionsId) {
  const std::string bundle = make_bundle("My App.app").string();
  script({{"route", "upload"}, {"status", 403}, {"body", "AccessDenied"}});
  const ChildResult result = tollimerra({"submit", bundle});
  EXPECT_EQ(result.exit_status, 1) << result.standard_error;
  const std::vector<std::string> lines = lines_of(result.standard_output);
  ASSERT_EQ(lines.size(), 1U) << result.standard_output;
  const Json created = recorded("createSubmission");
  ASSERT_EQ(created.size(), 1U);
  EXPECT_FALSE(lines.front().empty());
  EXPECT_THAT(result.standard_error, HasSubstr("S3 upload failed (HTTP 403): AccessDenied"));
  EXPECT_THAT(result.standard_error,
              HasSubstr("Submission " + lines.front() + " was created, but its file was not uploaded"));
  EXPECT_EQ(recorded("upload").size(), 1U) << "a refusal is not sent again";
  EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
}

// A service whose certificate is not trusted answers the same way every
// time: the status request ends at once, with no retries, instead of asking
// again for the five minutes a passing failure gets.
TEST_F(FaultsCliTest, AnUntrustedCertificateEndsAStatusRequestAtOnce) {
  EnvironmentChanges untrusting;
  for (const auto& change : environment()) {
    if (change.first != "TOLLIMERRA_CA_FILE") untrusting.push_back(change);
  }
  const auto started = std::chrono::steady_clock::now();
  const ChildResult result =
      RunningChild({TOLLIMERRA_EXECUTABLE, "status", "2efe2717-52ef-43a5-96dc-0797e4ca1041"}, {}, untrusting).wait();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exit_status, 1) << result.standard_error;
  EXPECT_THAT(result.standard_error, HasSubstr("Status request failed: "));
  EXPECT_THAT(result.standard_error, Not(HasSubstr("trying again")));
  EXPECT_LT(took, std::chrono::seconds(60)) << "not the five minutes of a passing failure";
}

}  // namespace
}  // namespace tollimerra::testing
