#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command_line_fixture.hpp"

// SIGINT and SIGTERM while a submission runs end the command line with 130
// or 143 and leave no temporary archive; an archive that a killed process
// could not remove goes with the next submission.
namespace tollimerra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Where the submission is when the signal comes.
enum class Phase { Archiving, CreatingSubmission, Uploading };

class InterruptionCliTest : public CommandLineStandinTest {
 protected:
  // A process identifier that no process has any more.
  static pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
  }

  [[nodiscard]] bool has_requests(std::string_view route) const {
    auto requests = standin().requests(route);
    return requests && !requests->empty();
  }
};

TEST_F(InterruptionCliTest, SignalsEndTheSubmissionWithTheirStatusAndNoArchiveLeft) {
  struct Row {
    std::vector<std::string> command;  // the bundle's path follows
    int signal;
    Phase phase;
  };
  const std::string call_prefix = "{\"filePath\":";
  const std::vector<Row> rows = {
      {{"submit"}, SIGTERM, Phase::Uploading},
      {{"submit"}, SIGINT, Phase::Uploading},
      {{"call", "submit_for_notarization"}, SIGINT, Phase::Uploading},
      {{"call", "submit_for_notarization"}, SIGTERM, Phase::CreatingSubmission},
      {{"submit", "--wait"}, SIGINT, Phase::CreatingSubmission},
      {{"submit"}, SIGTERM, Phase::Archiving},
      {{"call", "submit_for_notarization"}, SIGINT, Phase::Archiving},
  };
  // Large enough that archiving it takes a while, and that its upload does
  // not fit in the socket buffers of a stalled connection.
  const std::filesystem::path bundle = make_bundle("Big App.app", std::size_t{48} << 20U);
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.command) + " signal " + std::to_string(row.signal) + " phase " +
                 std::to_string(static_cast<int>(row.phase)));
    ASSERT_TRUE(standin().control("DELETE", "/requests"));
    if (row.phase == Phase::Uploading) script({{"route", "upload"}, {"fault", "stall"}});
    if (row.phase == Phase::CreatingSubmission) script({{"route", "createSubmission"}, {"fault", "stall"}});

    std::vector<std::string> arguments = row.command;
    arguments.push_back(row.command.front() == "call" ? Json{{"filePath", bundle.string()}}.dump() : bundle.string());
    auto child = start(arguments);
    ASSERT_GT(child->pid(), 0);
    switch (row.phase) {
      case Phase::Archiving:
        ASSERT_TRUE(eventually([&] { return !temporary_leftovers().empty(); }));
        break;
      case Phase::CreatingSubmission:
        ASSERT_TRUE(eventually([&] { return has_requests("createSubmission"); }));
        break;
      case Phase::Uploading:
        ASSERT_TRUE(eventually([&] { return has_requests("upload"); }));
        break;
    }
    if (row.phase != Phase::Archiving) {
      EXPECT_THAT(temporary_leftovers(), ElementsAre(::testing::StartsWith("Big App-")));
    }
    ASSERT_EQ(::kill(child->pid(), row.signal), 0);
    const ChildResult ended = child->wait();
    EXPECT_EQ(ended.exit_status, 128 + row.signal) << ended.standard_error;
    EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
  }
}

// A process killed outright cannot clean up: the next submission removes
// its archive, and only what is certainly such an archive.
TEST_F(InterruptionCliTest, TheNextSubmissionRemovesArchivesOfEndedProcessesOnly) {
  script({{"route", "upload"}, {"fault", "stall"}});
  auto killed = start({"submit", make_bundle("My App.app", std::size_t{8} << 20U).string()});
  ASSERT_TRUE(eventually([&] { return has_requests("upload"); }));
  ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
  EXPECT_EQ(killed->wait().exit_status, -1);
  const std::vector<std::string> left_by_kill = temporary_leftovers();
  ASSERT_THAT(left_by_kill, ElementsAre("My App-" + std::to_string(killed->pid()) + "-" +
                                        left_by_kill.front().substr(left_by_kill.front().rfind('-') + 1)));

  const std::string ended = std::to_string(ended_process());
  const std::string running = std::to_string(::getpid());
  const std::string now = std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  const std::vector<std::string> kept = {
      "Other App-" + running + "-" + now + ".zip",  // its process still runs
      "holiday-2024-12.txt",                        // not an archive's name
      "Release-" + ended + ".zip",                  // nor this
      "Backup-" + ended + "-12.zip",                // its time is not when it was made
      "Linked-" + ended + "-" + now + ".zip",       // a link, not a file
      "Folder-" + ended + "-" + now + ".zip",       // a folder
  };
  const std::string also_removed = "Old App-" + ended + "-" + now + ".zip";
  write_file(temporary_ / kept[0], "running");
  write_file(temporary_ / kept[1], "notes");
  write_file(temporary_ / kept[2], "release");
  write_file(temporary_ / kept[3], "backup");
  std::filesystem::create_symlink(work_ / "elsewhere.zip", temporary_ / kept[4]);
  write_file(work_ / "elsewhere.zip", "elsewhere");
  std::filesystem::create_directory(temporary_ / kept[5]);
  write_file(temporary_ / also_removed, "abandoned");
  std::vector<std::string> expected = kept;
  // Only a privileged test can make a file that another user owns.
  const std::string foreign = "Foreign App-" + ended + "-" + now + ".zip";
  if (::geteuid() == 0) {
    write_file(temporary_ / foreign, "someone else's");
    ASSERT_EQ(::chown((temporary_ / foreign).c_str(), 65534, 65534), 0);
    expected.push_back(foreign);
  }

  const ChildResult next = tollimerra({"submit", make_file("Installer.pkg", 4096).string()});
  ASSERT_EQ(next.exit_status, 0) << next.standard_error;
  EXPECT_THAT(temporary_leftovers(), ::testing::UnorderedElementsAreArray(expected));
  EXPECT_TRUE(std::filesystem::exists(work_ / "elsewhere.zip"));
  for (const std::string& name : expected) std::filesystem::remove_all(temporary_ / name);
}

// Interrupted while its parts go, an upload in parts is aborted before the
// process ends, so the storage keeps nothing half-made.
TEST_F(InterruptionCliTest, AnInterruptedUploadInPartsIsAborted) {
  script({{"route", "uploadPart"}, {"partNumber", 2}, {"fault", "stall"}});
  auto child = start({"submit", make_file("Large.zip", std::size_t{100} << 20U).string()});
  ASSERT_TRUE(eventually([&] { return has_requests("uploadPart"); }));
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  const ChildResult ended = child->wait();
  EXPECT_EQ(ended.exit_status, 143) << ended.standard_error;

  auto aborts = standin().requests("abortMultipartUpload");
  ASSERT_TRUE(aborts.has_value());
  ASSERT_EQ(aborts->size(), 1U);
  EXPECT_EQ(aborts->at(0).at("status"), 204);
  const std::string id = aborts->at(0).at("submissionId").get<std::string>();
  EXPECT_EQ(submission(id).at("multipartUploads")[0].at("state"), "aborted");
  EXPECT_TRUE(submission(id).at("upload").is_null());
  EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tollimerra::testing
