#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "services/credentials/auth.hpp"
#include "services/crypto/crypto.hpp"
#include "services/history/submission_journal.hpp"
#include "services/notary/submission_resumption.hpp"
#include "services/upload/s3_uploader.hpp"
#include "services/upload/upload_plan.hpp"
#include "support/child_process.hpp"
#include "support/notary_standin_fixture.hpp"
#include "support/secret_store.memory.hpp"

// The journal of submissions as the commands keep it, against the stand-in:
// each step is recorded as it begins, so the row of a submission that
// stopped anywhere tells where.
namespace tollimerra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SubmissionJournalTest : public NotaryStandinTest {
 protected:
  [[nodiscard]] CommandServices journaled_context() const {
    CommandServices context = this->context();
    context.notary.journal = journal_;
    return context;
  }

  [[nodiscard]] history::JournalSubmission only_row() const {
    auto rows = journal_->submissions(history::JournalFilter{});
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().text);
    if (!rows || rows->size() != 1) {
      ADD_FAILURE() << "expected one journal row";
      return {};
    }
    return rows->front();
  }

  fs::path database_ = work_ / "data" / "tollimerra.db";
  std::shared_ptr<history::SubmissionJournal> journal_ =
      std::make_shared<history::SubmissionJournal>(database_, [] { return std::chrono::system_clock::now(); });
};

std::string created_id() {
  const Json creates = NotaryStandinTest::recorded("createSubmission");
  if (creates.empty() || !creates.back().at("submissionId").is_string()) return {};
  return creates.back().at("submissionId").get<std::string>();
}

TEST_F(SubmissionJournalTest, ASubmissionIsRecordedFromItsFileToItsVerdict) {
  const fs::path bundle = make_bundle("My App.app", 100'000);
  const CommandServices context = journaled_context();

  auto id = call_with(context, "submit_for_notarization", Json{{"filePath", bundle.string()}});
  ASSERT_TRUE(id) << id.error();
  const Json create_body = Json::parse(recorded("createSubmission").back().at("body").get<std::string>());

  history::JournalSubmission row = only_row();
  EXPECT_EQ(row.file_path, fs::absolute(bundle).string());
  EXPECT_EQ(row.submission_name, "My App.zip");
  EXPECT_EQ(row.key_id, key_id);
  EXPECT_EQ(row.file_sha256, create_body.at("sha256").get<std::string>());
  EXPECT_EQ(row.file_size, submission(id->get<std::string>()).at("upload").at("bytes").get<std::uint64_t>());
  EXPECT_EQ(row.submission_id, id->get<std::string>());
  EXPECT_EQ(row.upload.state, history::UploadState::Done);
  EXPECT_EQ(row.status, "InProgress");
  EXPECT_EQ(row.finality, history::StatusFinality::Pending);

  // The stand-in answers "In Progress", then "Accepted": each answer is
  // recorded, and the verdict ends the submission's pending life.
  for (const char* expected : {"InProgress", "Accepted"}) {
    auto status = call_with(context, "check_status", Json{{"submissionId", *id}});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->get<std::string>(), expected);
    EXPECT_EQ(only_row().status, expected);
  }
  EXPECT_EQ(only_row().finality, history::StatusFinality::Final);
  auto unfinished = journal_->unfinished_submissions();
  ASSERT_TRUE(unfinished);
  EXPECT_TRUE(unfinished->empty());

  // The file is a SQLite database that another reader sees the same way.
  const ChildResult read =
      run_child({"python3", "-c",
                 "import sqlite3, sys\n"
                 "row = sqlite3.connect(sys.argv[1]).execute("
                 "'SELECT submission_id, status, status_final, file_sha256 FROM submission_journal').fetchall()\n"
                 "print(row)",
                 database_.string()});
  ASSERT_EQ(read.exit_status, 0) << read.standard_error;
  EXPECT_EQ(read.standard_output, "[('" + id->get<std::string>() + "', 'Accepted', 1, '" + row.file_sha256 + "')]\n");
}

// Where a submission stopped decides whether it is still pending: a create
// that may have reached the service, or a cut upload, can be taken up again;
// a create the service refused cannot.
TEST_F(SubmissionJournalTest, AStoppedSubmissionTellsWhereItStopped) {
  struct Row {
    const char* name;
    const char* route;
    Json script;
    const char* status;
    history::StatusFinality finality;
    bool created;
  };
  const std::vector<Row> rows = {
      {"create refused",
       "createSubmission",
       {{"status", 400}, {"body", Json{{"errors", Json::array()}}}},
       "Failed",
       history::StatusFinality::Final,
       false},
      {"create answer lost",
       "createSubmission",
       {{"fault", "reset"}},
       "Creating",
       history::StatusFinality::Pending,
       false},
      {"upload refused",
       "upload",
       {{"status", 403}, {"body", "<Error/>"}},
       "Uploading",
       history::StatusFinality::Pending,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path journal_folder = work_ / row.name;
    auto journal = std::make_shared<history::SubmissionJournal>(journal_folder / "tollimerra.db",
                                                                [] { return std::chrono::system_clock::now(); });
    CommandServices context = this->context();
    context.notary.journal = journal;
    Json entry = row.script;
    entry["route"] = row.route;
    script(entry);

    const auto outcome =
        call_with(context, "submit_for_notarization", Json{{"filePath", make_file("app.dmg", 2048).string()}});
    EXPECT_FALSE(outcome);

    auto stored = journal->submissions(history::JournalFilter{});
    ASSERT_TRUE(stored) << stored.error().text;
    ASSERT_EQ(stored->size(), 1U);
    const history::JournalSubmission& submission = stored->front();
    EXPECT_EQ(submission.status, row.status);
    EXPECT_EQ(submission.finality, row.finality);
    EXPECT_EQ(submission.file_size, 2048U);
    EXPECT_EQ(submission.submission_id.has_value(), row.created);
    if (row.created) {
      EXPECT_EQ(submission.submission_id, created_id());
      EXPECT_EQ(submission.upload.state, history::UploadState::InProgress);
    }
  }
}

// What the stand-in's create answer handed out for a submission: its
// bucket, object and temporary credentials.
SubmitResponse handed_out(const std::string& id) {
  const Json held = NotaryStandinTest::submission(id);
  const Json& credentials = held.at("credentials");
  return SubmitResponse{
      .id = id,
      .aws_access_key_id = credentials.at("awsAccessKeyId").get<std::string>(),
      .aws_secret_access_key = credentials.at("awsSecretAccessKey").get<std::string>(),
      .aws_session_token = credentials.at("awsSessionToken").get<std::string>(),
      .bucket = held.at("bucket").get<std::string>(),
      .object = held.at("objectKey").get<std::string>(),
  };
}

// Makes the next upload in parts stop at `part_number` and leave the
// storage holding what it took, as a crash would: that part is refused for
// good and the abort that follows fails.
void cut_off_upload_at_part(int part_number) {
  NotaryStandinTest::script({{"route", "uploadPart"},
                             {"partNumber", part_number},
                             {"status", 403},
                             {"body", "<Error><Code>AccessDenied</Code></Error>"},
                             {"contentType", "application/xml"}});
  NotaryStandinTest::script({{"route", "abortMultipartUpload"}, {"status", 500}, {"times", 3}});
}

// The part numbers of a submission's UploadPart requests the stand-in took.
std::vector<std::uint64_t> parts_taken(const std::string& id) {
  std::vector<std::uint64_t> numbers;
  for (const Json& part : for_submission(NotaryStandinTest::recorded("uploadPart"), id)) {
    if (part.at("status") != 200) continue;
    numbers.push_back(part.at("part").at("partNumber").get<std::uint64_t>());
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// An upload in parts cut off half way (here: a part refused, and the abort
// that follows failing, so the storage keeps what it took, as after a
// crash) is recorded with its upload id and parts, and taken up again with
// that id sends only the parts the storage lacks.
TEST_F(SubmissionJournalTest, AnUploadInPartsTakenUpAgainSendsOnlyThePartsTheStorageLacks) {
  const fs::path file = make_file("Large.zip", 100 * s3::mebibyte);
  cut_off_upload_at_part(5);
  const CommandServices context = journaled_context();
  EXPECT_FALSE(call_with(context, "submit_for_notarization", Json{{"filePath", file.string()}}));

  const history::JournalSubmission row = only_row();
  ASSERT_TRUE(row.submission_id);
  const std::string id = *row.submission_id;
  EXPECT_EQ(row.status, "Uploading");
  EXPECT_EQ(row.upload.state, history::UploadState::InProgress);
  const Json begun = recorded("createMultipartUpload");
  ASSERT_EQ(begun.size(), 1U);
  EXPECT_EQ(row.upload.multipart_upload_id, begun[0].at("uploadId").get<std::string>());
  const std::vector<std::uint64_t> first_run = parts_taken(id);
  ASSERT_FALSE(first_run.empty());
  EXPECT_EQ(Json::parse(row.upload.parts_done_json).get<std::vector<std::uint64_t>>(), first_run);

  // Taken up again with the submission's credentials and the recorded id.
  const SubmitResponse response = handed_out(id);
  auto digests = crypto::hash_file(file, part_size_for_upload);
  ASSERT_TRUE(digests) << digests.error().text;
  std::vector<std::uint64_t> stored_now;
  const Status taken_up = context.notary.uploader().upload_to_s3(
      file, response, *digests, {},
      UploadResumption{.earlier_upload_id = row.upload.multipart_upload_id,
                       .on_upload_begun = {},
                       .on_part_stored = [&](std::uint64_t part) { stored_now.push_back(part); }});
  ASSERT_TRUE(taken_up) << taken_up.error().text;

  EXPECT_EQ(recorded("createMultipartUpload").size(), 1U) << "the upload was not begun again";
  EXPECT_FALSE(recorded("listParts").empty());
  std::sort(stored_now.begin(), stored_now.end());
  std::vector<std::uint64_t> all_parts = parts_taken(id);
  std::vector<std::uint64_t> expected_now;
  std::set_difference(all_parts.begin(), all_parts.end(), first_run.begin(), first_run.end(),
                      std::back_inserter(expected_now));
  EXPECT_EQ(stored_now, expected_now) << "each part the storage lacked was sent once, and no other";
  EXPECT_EQ(all_parts.size(), first_run.size() + stored_now.size());
  const Json upload = submission(id).at("upload");
  ASSERT_TRUE(upload.is_object());
  EXPECT_EQ(upload.at("bytes"), 100 * s3::mebibyte);
  EXPECT_EQ(upload.at("parts").size(), 7U);
}

// An upload the storage no longer has (aborted, completed or expired) is
// begun anew rather than failing.
TEST_F(SubmissionJournalTest, AnUploadTheStorageNoLongerHasIsBegunAnew) {
  const fs::path file = make_file("Large.zip", 100 * s3::mebibyte);
  auto id = call_with(this->context(), "submit_for_notarization", Json{{"filePath", file.string()}});
  ASSERT_TRUE(id) << id.error();
  const Json held = submission(id->get<std::string>());
  const SubmitResponse response = handed_out(id->get<std::string>());
  auto digests = crypto::hash_file(file, part_size_for_upload);
  ASSERT_TRUE(digests);
  std::optional<std::string> begun;
  const Status again = this->context().notary.uploader().upload_to_s3(
      file, response, *digests, {},
      UploadResumption{.earlier_upload_id = held.at("multipartUploads")[0].at("id").get<std::string>(),
                       .on_upload_begun = [&](const std::string& upload_id) { begun = upload_id; },
                       .on_part_stored = {}});
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(recorded("createMultipartUpload").size(), 2U);
  ASSERT_TRUE(begun);
  EXPECT_EQ(*begun, recorded("createMultipartUpload").back().at("uploadId").get<std::string>());
}

class TakeUpTest : public SubmissionJournalTest {
 protected:
  TakeUpTest() {
    journal_ = std::make_shared<history::SubmissionJournal>(
        database_, [] { return std::chrono::system_clock::now(); }, history::SubmissionJournal::Notice{}, vault_);
  }

  // Takes the journal's one pending row up as `tollimerra wait` does.
  [[nodiscard]] Result<TakenUp> take_up_pending() {
    auto pending = journal_->unfinished_submissions();
    if (!pending) return failure(pending.error());
    if (pending->size() != 1) return failure(ErrorKind::Failed, std::to_string(pending->size()) + " pending rows");
    const CommandServices context = journaled_context();
    const zip::Packager packager(context.packaging);
    NotaryClient client = context.notary.client();
    const std::string token = TRY(get_active_token(*context.credentials));
    return take_up_submission(pending->front(), packager, client, context.notary.uploader(), token,
                              JournalLink{.journal = journal_, .key_id = std::string(key_id)});
  }

  std::shared_ptr<MemorySecretStore> vault_ = std::make_shared<MemorySecretStore>();
};

// The upload of a process that died half way is finished by the next one,
// from the credentials the keychain kept for it and the recorded upload id;
// then the keychain item is gone and the row waits for the verdict.
TEST_F(TakeUpTest, AnUploadCutOffIsFinishedWithTheCredentialsKeptForIt) {
  const fs::path file = make_file("Large.zip", 100 * s3::mebibyte);
  cut_off_upload_at_part(4);
  EXPECT_FALSE(call_with(journaled_context(), "submit_for_notarization", Json{{"filePath", file.string()}}));
  const std::string id = created_id();
  EXPECT_EQ(vault_->items().size(), 1U) << "the upload credentials are kept while the upload is unfinished";
  const std::vector<std::uint64_t> first_run = parts_taken(id);

  auto taken = take_up_pending();
  ASSERT_TRUE(taken) << taken.error().text;
  ASSERT_TRUE(taken->outcome) << taken->outcome.error().text;
  EXPECT_EQ(taken->kind, TakeUpKind::UploadFinished);
  EXPECT_EQ(taken->submission_id, id);
  EXPECT_EQ(recorded("createSubmission").size(), 1U) << "no second submission";
  EXPECT_EQ(recorded("createMultipartUpload").size(), 1U);
  EXPECT_FALSE(first_run.empty());
  EXPECT_EQ(parts_taken(id), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7})) << "each part was stored once";
  EXPECT_EQ(submission(id).at("upload").at("bytes"), 100 * s3::mebibyte);

  const history::JournalSubmission row = only_row();
  EXPECT_EQ(row.upload.state, history::UploadState::Done);
  EXPECT_EQ(row.status, "InProgress");
  EXPECT_TRUE(vault_->items().empty()) << "the credentials are forgotten once the upload is done";
}

// A create whose answer was lost is looked for in the service's history
// before anything is created again: a submission of that name made after
// the request was sent is recorded in the row, which is then given up (it
// can never get its file) for one new submission. An older one of the same
// name is not taken for it.
TEST_F(TakeUpTest, ALostCreateIsLookedForInTheHistoryBeforeTheFileIsSubmittedAgain) {
  script({{"route", "createSubmission"}, {"fault", "reset"}});
  const fs::path file = make_file("Lost.dmg", 4096);
  EXPECT_FALSE(call_with(journaled_context(), "submit_for_notarization", Json{{"filePath", file.string()}}));
  ASSERT_EQ(only_row().status, "Creating");
  auto listed = standin().add_submissions(Json::array({
      {{"name", "Lost.dmg"}, {"createdDate", "2020-01-01T00:00:00.000Z"}},
      {{"name", "Lost.dmg"}},
  }));
  ASSERT_TRUE(listed) << listed.error().text;
  const std::string made_by_lost_create = listed->at(1).at("id").get<std::string>();

  auto taken = take_up_pending();
  ASSERT_TRUE(taken) << taken.error().text;
  ASSERT_TRUE(taken->outcome) << taken->outcome.error().text;
  EXPECT_EQ(taken->kind, TakeUpKind::SubmittedAgain);
  ASSERT_TRUE(taken->submission_id);
  EXPECT_NE(*taken->submission_id, made_by_lost_create);

  auto rows = journal_->submissions(history::JournalFilter{});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2U);
  const history::JournalSubmission& given_up = rows->back();
  EXPECT_EQ(given_up.submission_id, made_by_lost_create);
  EXPECT_EQ(given_up.status, "Abandoned");
  EXPECT_EQ(given_up.finality, history::StatusFinality::Final);
  EXPECT_EQ(rows->front().submission_id, taken->submission_id);
  EXPECT_EQ(rows->front().upload.state, history::UploadState::Done);
}

TEST_F(SubmissionJournalTest, NothingIsSentWhenTheJournalCannotRecordTheSubmission) {
  // The store's folder is taken by a file, so the store cannot be made.
  fs::create_directories(work_ / "taken");
  std::ofstream(work_ / "taken" / "data") << "not a folder";
  CommandServices context = this->context();
  context.notary.journal = std::make_shared<history::SubmissionJournal>(
      work_ / "taken" / "data" / "tollimerra.db", [] { return std::chrono::system_clock::now(); });

  const auto outcome =
      call_with(context, "submit_for_notarization", Json{{"filePath", make_file("app.dmg", 1024).string()}});
  EXPECT_THAT(failure_text(outcome), StartsWith("The submission could not be recorded in the local store: "));
  EXPECT_EQ(recorded("createSubmission"), Json::array());
}

}  // namespace
}  // namespace tollimerra::testing
