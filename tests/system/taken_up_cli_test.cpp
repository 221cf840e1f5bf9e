#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "services/upload/upload_plan.hpp"
#include "support/command_line_fixture.hpp"

// A process killed (SIGKILL, so nothing of it runs afterwards) in the middle
// of an upload in parts, and the next process of the machine taking it up
// from the local store: the file reaches the storage whole, under the one
// submission that was created.
namespace tollimerra::testing {
namespace {

namespace fs = std::filesystem;
using s3::mebibyte;

class TakenUpCliTest : public CommandLineStandinTest {
 protected:
  [[nodiscard]] EnvironmentChanges environment_with_store() const {
    EnvironmentChanges changes = environment();
    changes.emplace_back("TOLLIMERRA_DATA_DIR", (work_ / "data").string());
    return changes;
  }

  [[nodiscard]] std::unique_ptr<RunningChild> start_with_store(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{TOLLIMERRA_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<RunningChild>(command, std::string(), environment_with_store());
  }

  // The parts of the upload the storage has taken so far.
  [[nodiscard]] static std::size_t parts_stored() {
    std::size_t stored = 0;
    for (const Json& part : recorded("uploadPart"))
      if (part.at("status") == 200) ++stored;
    return stored;
  }

  // Starts `tollimerra submit` on a file in seven parts and kills it once
  // the storage holds two of them; answers the submission's id.
  [[nodiscard]] std::string submit_and_kill(const fs::path& file) {
    // Parts are slowed down so that the kill comes with most still to send.
    script({{"route", "uploadPart"}, {"delayMs", 400}, {"times", 20}});
    auto submitting = start_with_store({"submit", file.string()});
    EXPECT_TRUE(eventually([] { return parts_stored() >= 2; }, std::chrono::seconds(60)));
    ::kill(submitting->pid(), SIGKILL);
    (void)submitting->wait();
    // A part whose body had all arrived is still stored after the kill, as
    // real storage would; the count is taken once no part is in flight.
    EXPECT_TRUE(eventually([] {
      for (const Json& part : recorded("uploadPart")) {
        if (part.at("status").is_null() && part.at("fault").is_null()) return false;
      }
      return true;
    }));
    const Json creates = recorded("createSubmission");
    EXPECT_EQ(creates.size(), 1U);
    return creates.empty() ? std::string() : creates[0].at("submissionId").get<std::string>();
  }
};

TEST_F(TakenUpCliTest, ServeFinishesTheUploadOfAKilledProcessAsItStarts) {
  const fs::path file = make_file("Large.zip", 100 * mebibyte);
  const std::string id = submit_and_kill(file);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(submission(id).at("upload").is_null()) << "the kill came before the upload ended";
  const std::size_t stored_before = parts_stored();

  auto serving = start_with_store({"serve"});
  // Done once the local store says so: the storage has the file by then.
  const auto row = [&] {
    return run_child({"sqlite3", "-readonly", (work_ / "data" / "tollimerra.db").string(),
                      "SELECT upload_state, status, owner_process FROM submission_journal WHERE submission_id = '" +
                          id + "'"})
        .standard_output;
  };
  const std::string done_by_serve = "done|InProgress|" + std::to_string(serving->pid()) + "\n";
  const bool recorded_done = eventually([&] { return row() == done_by_serve; }, std::chrono::seconds(60));
  ::kill(serving->pid(), SIGTERM);
  const ChildResult served = serving->wait();
  ASSERT_TRUE(recorded_done) << row() << served.standard_error;

  EXPECT_EQ(recorded("createSubmission").size(), 1U) << "no second submission";
  EXPECT_EQ(recorded("createMultipartUpload").size(), 1U) << "the upload was taken up, not begun again";
  EXPECT_FALSE(recorded("listParts").empty());
  EXPECT_EQ(submission(id).at("upload").at("bytes"), 100 * mebibyte);
  EXPECT_GE(stored_before, 2U);
  EXPECT_EQ(parts_stored(), 7U) << "each part was stored once: those stored before the kill were not sent again";
}

// The command line's way back after a killed job: `jobs` lists what is
// unfinished, `wait` without an id finishes the upload and follows the
// submission to its verdict, and `history --all` adds what only this
// machine knows.
TEST_F(TakenUpCliTest, WaitWithoutAnIdCarriesTheKilledSubmissionToItsVerdict) {
  const ChildResult nothing = start_with_store({"wait"})->wait();
  EXPECT_EQ(nothing.exit_status, 1);
  EXPECT_THAT(nothing.standard_error, ::testing::HasSubstr("This machine has no submission to wait for."));

  const fs::path file = make_file("Large.zip", 100 * mebibyte);
  const std::string id = submit_and_kill(file);
  ASSERT_FALSE(id.empty());

  const ChildResult listed = start_with_store({"jobs", "--json"})->wait();
  ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
  const Json jobs = Json::parse(listed.standard_output).at("jobs");
  ASSERT_EQ(jobs.size(), 1U) << listed.standard_output;
  EXPECT_EQ(jobs[0].at("id"), id);
  EXPECT_EQ(jobs[0].at("status"), "Uploading");
  EXPECT_EQ(jobs[0].at("upload"), "in-progress");
  EXPECT_EQ(jobs[0].at("filePath"), fs::absolute(file).string());

  const ChildResult waited = start_with_store({"wait"})->wait();
  EXPECT_EQ(waited.exit_status, 0) << waited.standard_error;
  EXPECT_EQ(waited.standard_output, id + "\nstatus: Accepted\n");
  EXPECT_THAT(waited.standard_error, ::testing::HasSubstr("Finished the upload of Large.zip (" + id + ")"));
  EXPECT_EQ(recorded("createSubmission").size(), 1U) << "no second submission";
  EXPECT_EQ(submission(id).at("upload").at("bytes"), 100 * mebibyte);

  EXPECT_EQ(start_with_store({"jobs"})->wait().standard_output, "");
  // Nothing is unfinished now: the newest submission's verdict answers.
  const ChildResult again = start_with_store({"wait", "--json"})->wait();
  EXPECT_EQ(again.exit_status, 0) << again.standard_error;
  EXPECT_EQ(Json::parse(again.standard_output).at("id"), id);

  // A submission the service refused to create is known here only.
  script({{"route", "createSubmission"}, {"status", 400}, {"body", Json{{"errors", Json::array()}}}});
  EXPECT_EQ(start_with_store({"submit", make_file("Refused.dmg", 1024).string()})->wait().exit_status, 1);
  const ChildResult merged = start_with_store({"history", "--all", "--json"})->wait();
  ASSERT_EQ(merged.exit_status, 0) << merged.standard_error;
  const Json entries = Json::parse(merged.standard_output).at("submissions");
  ASSERT_EQ(entries.size(), 2U) << merged.standard_output;
  EXPECT_EQ(entries[0].at("name"), "Refused.dmg");
  EXPECT_TRUE(entries[0].at("id").is_null());
  EXPECT_EQ(entries[0].at("status"), "Failed");
  EXPECT_EQ(entries[0].at("local"), true);
  EXPECT_EQ(entries[1].at("id"), id);
  EXPECT_EQ(entries[1].at("status"), "Accepted");
  EXPECT_EQ(entries[1].at("local"), false);
  EXPECT_EQ(entries[1].at("filePath"), fs::absolute(file).string());
}

}  // namespace
}  // namespace tollimerra::testing
