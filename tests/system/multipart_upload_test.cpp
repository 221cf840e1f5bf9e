#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/progress.hpp"
#include "services/crypto/crypto.hpp"
#include "services/upload/upload_plan.hpp"
#include "support/notary_standin_fixture.hpp"

// submit_for_notarization of files large enough to go in parts, against the
// stand-in, which checks every request's signature with aws4, each part's
// digest, the part numbers and the ETags listed on completion.
namespace tollimerra::testing {
namespace {

namespace fs = std::filesystem;
using s3::mebibyte;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class MultipartUploadTest : public NotaryStandinTest {
 protected:
  // The services with a sink recording every event and a pause that only
  // notes how long it would have waited.
  [[nodiscard]] CommandServices recording_context() {
    CommandServices context = this->context();
    context.progress = events_;
    context.notary.clock.pause = [this](std::chrono::milliseconds wait) {
      const std::scoped_lock lock(pauses_mutex_);
      pauses_.push_back(wait);
    };
    context.notary.clock.random_unit = [] { return 0.5; };
    return context;
  }

  [[nodiscard]] std::string submit(const fs::path& file) {
    auto id = call_with(recording_context(), "submit_for_notarization", Json{{"filePath", file.string()}});
    if (!id) {
      ADD_FAILURE() << id.error();
      return {};
    }
    return id->get<std::string>();
  }

  // The SHA-256 of each `part_size` piece of a file, hex.
  static std::vector<std::string> part_digests(const fs::path& file, std::uint64_t part_size) {
    std::ifstream input(file, std::ios::binary);
    std::vector<std::string> digests;
    std::string buffer(part_size, '\0');
    while (input.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || input.gcount() > 0) {
      digests.push_back(crypto::sha256_hex(std::string_view(buffer.data(), static_cast<std::size_t>(input.gcount()))));
    }
    return digests;
  }

  class RecordingSink final : public ProgressSink {
   public:
    void publish(const ProgressEvent& event) override {
      const std::scoped_lock lock(mutex);
      events.push_back(std::get<SubmissionProgress>(event));
    }
    std::mutex mutex;
    std::vector<SubmissionProgress> events;
  };

  std::shared_ptr<RecordingSink> events_ = std::make_shared<RecordingSink>();
  std::mutex pauses_mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// Events of one phase arrive in order with counts that never go back, the
// phases come hashing then uploading, and each ends at the file's size.
void expect_progress_to_the_end(const std::vector<SubmissionProgress>& events, std::uint64_t size) {
  ASSERT_FALSE(events.empty());
  std::vector<SubmissionPhase> phases;
  for (std::size_t index = 0; index < events.size(); ++index) {
    const SubmissionProgress& event = events[index];
    EXPECT_EQ(event.bytes_total, size);
    if (phases.empty() || phases.back() != event.phase) {
      phases.push_back(event.phase);
      EXPECT_EQ(event.bytes_done, 0U);
    } else {
      EXPECT_GT(event.bytes_done, events[index - 1].bytes_done);
    }
    if (index + 1 == events.size() || events[index + 1].phase != event.phase) {
      EXPECT_EQ(event.bytes_done, size);
    }
  }
  EXPECT_THAT(phases, ElementsAre(SubmissionPhase::Hashing, SubmissionPhase::Uploading));
}

// One byte below the threshold goes as today's single PUT; at the threshold
// the file goes in 16 MiB parts whose digests, numbers and ETags the
// stand-in checked, completed in order.
TEST_F(MultipartUploadTest, TheThresholdDecidesBetweenOnePutAndParts) {
  const fs::path below = make_file("Below.zip", 100 * mebibyte - 1);
  const std::string below_id = submit(below);
  ASSERT_FALSE(below_id.empty());
  EXPECT_EQ(for_submission(recorded("upload"), below_id).size(), 1U);
  EXPECT_EQ(submission(below_id).at("upload").at("matchesDeclaredSha256"), true);
  EXPECT_EQ(recorded("createMultipartUpload"), Json::array());
  expect_progress_to_the_end(events_->events, 100 * mebibyte - 1);

  events_->events.clear();
  const fs::path at = make_file("At.zip", 100 * mebibyte);
  const std::string id = submit(at);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(for_submission(recorded("upload"), id), std::vector<Json>{});
  const auto creates = for_submission(recorded("createMultipartUpload"), id);
  ASSERT_EQ(creates.size(), 1U);
  EXPECT_EQ(creates[0].at("status"), 200);

  const std::vector<std::string> expected_digests = part_digests(at, 16 * mebibyte);
  ASSERT_EQ(expected_digests.size(), 7U);
  const Json stored = submission(id).at("upload");
  ASSERT_TRUE(stored.is_object()) << submission(id).dump();
  EXPECT_EQ(stored.at("bytes"), 100 * mebibyte);
  ASSERT_EQ(stored.at("parts").size(), expected_digests.size());
  for (std::size_t index = 0; index < expected_digests.size(); ++index) {
    EXPECT_EQ(stored.at("parts")[index].at("partNumber"), index + 1);
    EXPECT_EQ(stored.at("parts")[index].at("sha256"), expected_digests[index]);
  }

  // Every part request carries the same headers as the PUT, in its order.
  const auto parts = for_submission(recorded("uploadPart"), id);
  ASSERT_EQ(parts.size(), expected_digests.size());
  for (const Json& part : parts) {
    EXPECT_EQ(part.at("status"), 200) << part.dump();
    EXPECT_THAT(header_names(part), ElementsAre("Host", "Content-Type", "Content-Length", "x-amz-content-sha256",
                                                "x-amz-date", "x-amz-security-token", "Authorization"));
  }
  const auto completes = for_submission(recorded("completeMultipartUpload"), id);
  ASSERT_EQ(completes.size(), 1U);
  EXPECT_EQ(completes[0].at("status"), 200);
  EXPECT_THAT(header_values(completes[0], "Content-Type"), ElementsAre("application/xml"));
  EXPECT_EQ(recorded("abortMultipartUpload"), Json::array());
  expect_progress_to_the_end(events_->events, 100 * mebibyte);
  EXPECT_TRUE(pauses_.empty());
}

// A part that fails with a transient fault is sent again after a growing
// wait and the upload completes; the other parts go once.
TEST_F(MultipartUploadTest, APartThatFailsTwiceIsSentAgainAndTheUploadCompletes) {
  struct Row {
    const char* name;
    Json script;
    std::vector<std::chrono::milliseconds> waits;
  };
  using std::chrono::milliseconds;
  const std::vector<Row> rows = {
      // The retry policy's backoff, 2 s doubling, at the middle of its draw.
      {"500", {{"status", 500}, {"body", "busy"}, {"times", 2}}, {milliseconds(1500), milliseconds(3000)}},
      {"429", {{"status", 429}, {"body", ""}, {"times", 2}}, {milliseconds(1500), milliseconds(3000)}},
      {"reset",
       {{"fault", "reset"}, {"afterRequestBytes", 65'536}, {"times", 2}},
       {milliseconds(1500), milliseconds(3000)}},
  };
  const fs::path file = make_file("Parts.zip", 100 * mebibyte);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pauses_.clear();
    Json entry = row.script;
    entry["route"] = "uploadPart";
    entry["partNumber"] = 3;
    script(entry);

    const std::string id = submit(file);
    ASSERT_FALSE(id.empty());
    std::vector<int> sends_per_part(8, 0);
    for (const Json& part : for_submission(recorded("uploadPart"), id)) {
      const std::string url = part.at("url").get<std::string>();
      const auto number_at = url.find("partNumber=") + std::string("partNumber=").size();
      sends_per_part.at(static_cast<std::size_t>(std::stoi(url.substr(number_at))))++;
    }
    EXPECT_EQ(sends_per_part, (std::vector<int>{0, 1, 1, 3, 1, 1, 1, 1}));
    EXPECT_EQ(submission(id).at("upload").at("parts").size(), 7U);
    EXPECT_EQ(pauses_, row.waits);
  }
}

// A part that never goes through ends the upload with today's text, after
// three more tries; the upload is aborted, nothing is completed, and the
// temporary archive is removed.
TEST_F(MultipartUploadTest, APartThatAlwaysFailsAbortsTheUpload) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>InternalError</Code>\n</Error>\n";
  script({{"route", "uploadPart"},
          {"partNumber", 2},
          {"status", 503},
          {"body", xml},
          {"contentType", "application/xml"},
          {"times", 4}});
  const fs::path bundle = make_bundle("Large.app", 100 * mebibyte);
  const auto outcome = call_with(recording_context(), "submit_for_notarization", Json{{"filePath", bundle.string()}});
  EXPECT_EQ(failure_text(outcome), "S3 upload failed (HTTP 503): " + xml);
  EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});

  const Json creates = recorded("createMultipartUpload");
  ASSERT_EQ(creates.size(), 1U);
  const std::string id = creates[0].at("submissionId").get<std::string>();
  const Json held = submission(id);
  EXPECT_TRUE(held.at("upload").is_null());
  ASSERT_EQ(held.at("multipartUploads").size(), 1U);
  EXPECT_EQ(held.at("multipartUploads")[0].at("state"), "aborted");
  EXPECT_EQ(recorded("completeMultipartUpload"), Json::array());
  const Json aborts = recorded("abortMultipartUpload");
  ASSERT_EQ(aborts.size(), 1U);
  EXPECT_EQ(aborts[0].at("status"), 204);
  EXPECT_EQ(pauses_.size(), 3U);
}

// A file cut short while it is being sent fails the upload with a text of
// today's form; the upload is aborted and no object is made.
TEST_F(MultipartUploadTest, AFileThatShrinksDuringTheUploadFailsWithoutAnObject) {
  const fs::path file = make_file("Shrinks.zip", 100 * mebibyte);
  script({{"route", "createMultipartUpload"}, {"delayMs", 1500}});
  WhenRequestArrives shrink(standin(), "createMultipartUpload", [&] { fs::resize_file(file, 40 * mebibyte); });

  const auto outcome = call_with(recording_context(), "submit_for_notarization", Json{{"filePath", file.string()}});
  ASSERT_TRUE(shrink.wait()) << "the creation never reached the stand-in";
  EXPECT_THAT(failure_text(outcome), StartsWith("S3 upload request failed: the file ended after "));
  const std::string id = recorded("createMultipartUpload")[0].at("submissionId").get<std::string>();
  const Json held = submission(id);
  EXPECT_TRUE(held.at("upload").is_null());
  EXPECT_EQ(held.at("multipartUploads")[0].at("state"), "aborted");
  EXPECT_EQ(recorded("completeMultipartUpload"), Json::array());
  // A short file is no transient fault: nothing was sent again.
  EXPECT_TRUE(pauses_.empty());
}

// Storage that refuses parts still takes a file one PUT can carry; another
// refusal of the creation is the upload's failure.
TEST_F(MultipartUploadTest, ARefusedCreationFallsBackToOnePut) {
  const fs::path file = make_file("Refused.zip", 100 * mebibyte);
  const std::string denied = "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>";
  script({{"route", "createMultipartUpload"}, {"status", 403}, {"body", denied}, {"contentType", "application/xml"}});
  const std::string id = submit(file);
  ASSERT_FALSE(id.empty());
  const auto puts = for_submission(recorded("upload"), id);
  ASSERT_EQ(puts.size(), 1U);
  EXPECT_EQ(puts[0].at("upload").at("verdict"), "accepted");
  EXPECT_EQ(recorded("uploadPart"), Json::array());
  EXPECT_EQ(submission(id).at("upload").at("matchesDeclaredSha256"), true);

  script({{"route", "createMultipartUpload"}, {"status", 400}, {"body", denied}, {"contentType", "application/xml"}});
  const auto outcome = call_with(recording_context(), "submit_for_notarization", Json{{"filePath", file.string()}});
  EXPECT_EQ(failure_text(outcome), "S3 upload failed (HTTP 400): " + denied);
  EXPECT_EQ(recorded("upload").size(), 1U);
}

}  // namespace
}  // namespace tollimerra::testing
