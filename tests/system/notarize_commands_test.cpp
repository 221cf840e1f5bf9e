#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/child_process.hpp"
#include "support/fake_process_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/notary_standin_fixture.hpp"

// submit_for_notarization end to end against the stand-in: packaging,
// hashing, the create call, the signed upload (verified by the stand-in) and
// the removal of the temporary archive after every outcome.
namespace tollimerra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using SubmitTest = NotaryStandinTest;

const char* const no_active_credential =
    "No active credential. Please set an active API key first, or name one with TOLLIMERRA_API_KEY (the .p8 file's "
    "path), TOLLIMERRA_API_KEY_ID and TOLLIMERRA_API_ISSUER.";

Json submit_arguments(const fs::path& path) { return Json{{"filePath", path.string()}}; }

std::string last_created_id() {
  const Json creates = NotaryStandinTest::recorded("createSubmission");
  if (creates.empty() || !creates.back().at("submissionId").is_string()) return {};
  return creates.back().at("submissionId").get<std::string>();
}

TEST_F(SubmitTest, BundleGoesUpAsOneArchiveThatKeepsLinksAndModes) {
  const fs::path kept = work_ / "uploaded.zip";
  std::string archive_name;
  CommandServices context = this->context();
  context.packaging.archiver = std::make_shared<WatchedArchiver>([&](const fs::path& archive) {
    archive_name = archive.filename().string();
    std::error_code error;
    fs::copy_file(archive, kept, error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a temporary archive is for its owner only";
  });
  const fs::path bundle = make_bundle("My App.app", 200'000);

  auto id = call_with(context, "submit_for_notarization", submit_arguments(bundle));
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(id->is_string());
  const std::string submission_id = id->get<std::string>();

  // The create call named the bundle (not the temporary archive, whose
  // unique name stays private to the disk) and declared the archive's
  // digest; the stand-in received exactly that archive, under a valid
  // signature.
  const Json creates = recorded("createSubmission");
  ASSERT_EQ(creates.size(), 1U);
  const Json create_body = Json::parse(creates[0].at("body").get<std::string>());
  EXPECT_EQ(create_body.at("submissionName"), "My App.zip") << create_body.dump();
  EXPECT_TRUE(std::regex_match(archive_name, std::regex("My App-" + std::to_string(::getpid()) + "-[0-9]+\\.zip")))
      << archive_name;
  const std::string digest = sha256sum(kept);
  EXPECT_EQ(create_body.at("sha256"), digest);
  const Json stored = submission(submission_id);
  EXPECT_EQ(stored.at("upload"),
            (Json{{"bytes", fs::file_size(kept)}, {"sha256", digest}, {"matchesDeclaredSha256", true}}));
  const std::vector<Json> uploads = for_submission(recorded("upload"), submission_id);
  ASSERT_EQ(uploads.size(), 1U);
  EXPECT_EQ(uploads[0].at("upload").at("verdict"), "accepted") << uploads[0].dump();

  // One top folder, as `ditto -c -k --keepParent` makes it.
  const ChildResult listing = run_child({"unzip", "-Z1", kept.string()});
  ASSERT_EQ(listing.exit_status, 0) << listing.standard_error;
  std::vector<std::string> names;
  std::istringstream lines(listing.standard_output);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "My App.app/");
  EXPECT_THAT(names, Each(StartsWith("My App.app/")));

  // unzip restores the link as a link and the modes as stored.
  const fs::path unpacked = work_ / "unpacked";
  const ChildResult extraction = run_child({"unzip", "-q", kept.string(), "-d", unpacked.string()});
  ASSERT_EQ(extraction.exit_status, 0) << extraction.standard_error;
  const fs::path contents = unpacked / "My App.app" / "Contents";
  ASSERT_TRUE(fs::is_symlink(contents / "Frameworks" / "Current"));
  EXPECT_EQ(fs::read_symlink(contents / "Frameworks" / "Current"), "Versions/A");
  const auto executable_bits = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  EXPECT_EQ(fs::status(contents / "MacOS" / "My App").permissions() & executable_bits, executable_bits);
  EXPECT_EQ(fs::status(contents / "Resources" / "readme.txt").permissions() & executable_bits, fs::perms::none);
  EXPECT_TRUE(fs::exists(bundle / "Contents" / "Info.plist")) << "the user's bundle stays";
}

// Files that are not folders go up unchanged, whatever their kind, and stay
// where they are.
TEST_F(SubmitTest, FilesAreSentUnchangedAndKept) {
  struct Row {
    const char* name;
    std::size_t size;
  };
  // 70 000 bytes take more than one read of the upload buffer.
  for (const Row& row :
       {Row{"Archive.zip", 3000}, Row{"Disk Image.dmg", 70'000}, Row{"Installer.pkg", 1}, Row{"Empty.zip", 0}}) {
    SCOPED_TRACE(row.name);
    const fs::path file = make_file(row.name, row.size);
    const std::string digest = sha256sum(file);

    auto id = call("submit_for_notarization", submit_arguments(file));
    ASSERT_TRUE(id) << id.error();
    const std::string submission_id = id->get<std::string>();

    const std::vector<Json> creates = for_submission(recorded("createSubmission"), submission_id);
    ASSERT_EQ(creates.size(), 1U);
    EXPECT_EQ(creates[0].at("body"), (Json{{"sha256", digest}, {"submissionName", row.name}}.dump()));
    const std::vector<Json> uploads = for_submission(recorded("upload"), submission_id);
    ASSERT_EQ(uploads.size(), 1U);
    const Json& upload = uploads[0];
    EXPECT_EQ(upload.at("upload").at("verdict"), "accepted") << upload.dump();
    EXPECT_EQ(upload.at("upload").at("bytes"), row.size);
    EXPECT_EQ(upload.at("upload").at("sha256"), digest);
    // The transport adds only Host; nothing else reaches the wire.
    EXPECT_THAT(header_names(upload), ElementsAre("Host", "Content-Type", "Content-Length", "x-amz-content-sha256",
                                                  "x-amz-date", "x-amz-security-token", "Authorization"));
    EXPECT_THAT(header_values(upload, "Content-Type"), ElementsAre("application/zip"));
    EXPECT_THAT(header_values(upload, "Content-Length"), ElementsAre(std::to_string(row.size)));
    EXPECT_TRUE(submission(submission_id).at("upload").at("matchesDeclaredSha256"));

    ASSERT_TRUE(fs::exists(file)) << "the user's file must stay";
    EXPECT_EQ(sha256sum(file), digest);
    EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
  }
}

// The object key is signed percent-encoded, and sent with the same path.
TEST_F(SubmitTest, ObjectKeyWithBlanksAndPlusIsSentAsSigned) {
  ASSERT_TRUE(standin().set_defaults({{"objectKeyTemplate", "uploads/My App+Build {id} (2).zip"}}));
  auto id = call("submit_for_notarization", submit_arguments(make_bundle("Tool.app")));
  ASSERT_TRUE(id) << id.error();
  const std::vector<Json> uploads = for_submission(recorded("upload"), id->get<std::string>());
  ASSERT_EQ(uploads.size(), 1U);
  EXPECT_EQ(uploads[0].at("upload").at("verdict"), "accepted") << uploads[0].dump();
  EXPECT_EQ(uploads[0].at("url"), "/uploads/My%20App%2BBuild%20" + id->get<std::string>() + "%20%282%29.zip");
}

// Without an active key every command stops before packaging anything or
// sending a single request.
TEST_F(SubmitTest, EveryCommandNeedsAnActiveKeyFirst) {
  auto archiver = std::make_shared<WatchedArchiver>();
  CommandServices context = this->context();
  context.packaging.archiver = archiver;
  context.credentials = std::make_shared<CredentialStore>(std::make_shared<MemorySecretStore>(), locks_.path());
  ASSERT_TRUE(context.credentials->store_credential(Credential{"INACTIVE", std::string(issuer_id), "Not active"},
                                                    p8_content()));
  const fs::path bundle = make_bundle("My App.app");

  const std::vector<std::pair<const char*, Json>> calls = {
      {"submit_for_notarization", submit_arguments(bundle)},
      {"check_status", {{"submissionId", "any"}}},
      {"get_history", Json::object()},
      {"get_log", {{"submissionId", "any"}}},
  };
  for (const auto& [command, arguments] : calls) {
    SCOPED_TRACE(command);
    EXPECT_EQ(failure_text(call_with(context, command, arguments)), no_active_credential);
  }
  EXPECT_EQ(archiver->calls, 0);
  EXPECT_EQ(recorded(), Json::array());
}

// A bundle that cannot be packaged is never hashed or announced, and what
// the archiving tool left behind is removed.
TEST_F(SubmitTest, PackagingFailureSendsNothingAndLeavesNothing) {
  auto ditto = std::make_shared<FakeProcessRunner>();
  ditto->install("ditto", [](const FakeProcessRunner::Call& call) {
    write_file(call.arguments.back(), "partial archive");
    return exited(1, "", "ditto: Couldn't read pkzip signature.\n");
  });
  CommandServices context = this->context();
  context.packaging.processes = ditto;

  EXPECT_EQ(failure_text(call_with(context, "submit_for_notarization", submit_arguments(make_bundle("My App.app")))),
            "Failed to zip .app bundle: ditto: Couldn't read pkzip signature.\n");
  ASSERT_EQ(ditto->calls.size(), 1U);
  EXPECT_EQ(recorded(), Json::array());
}

// A client that cannot be built fails every command with its own text; the
// archive made before is still removed.
TEST_F(SubmitTest, EveryCommandReportsAClientThatCannotBeBuilt) {
  CommandServices context = this->context();
  context.notary.endpoints.ca_file = (work_ / "no-such-ca.pem").string();
  const std::vector<std::pair<const char*, Json>> calls = {
      {"submit_for_notarization", submit_arguments(make_bundle("My App.app"))},
      {"check_status", {{"submissionId", "any"}}},
      {"get_history", Json::object()},
      {"get_log", {{"submissionId", "any"}}},
  };
  for (const auto& [command, arguments] : calls) {
    SCOPED_TRACE(command);
    EXPECT_THAT(failure_text(call_with(context, command, arguments)),
                AllOf(StartsWith("Failed to create HTTP client: "), HasSubstr("no-such-ca.pem")));
  }
  EXPECT_EQ(recorded(), Json::array());
}

struct FailureRow {
  const char* name;
  Json script;  // for the route under test; null for none
  std::string expected;
  enum Match { Exact, Prefix, TimedOut } match = Exact;
  std::function<void(CommandServices&)> adjust = {};
};

void expect_failure_text(const FailureRow& row, const std::string& text) {
  switch (row.match) {
    case FailureRow::Exact:
      EXPECT_EQ(text, row.expected);
      break;
    case FailureRow::Prefix:
      EXPECT_THAT(text, StartsWith(row.expected));
      EXPECT_GT(text.size(), row.expected.size()) << "the library's reason is missing";
      break;
    case FailureRow::TimedOut:
      EXPECT_THAT(text, AllOf(StartsWith(row.expected), HasSubstr("timed out")));
      break;
  }
}

constexpr std::chrono::milliseconds short_timeout{1'000};

void with_short_timeouts(CommandServices& context) {
  context.notary.timeouts = {.notary = short_timeout, .upload = short_timeout};
}

// Every way the create call can fail: the text of its row, no upload, and
// the temporary archive removed.
TEST_F(SubmitTest, CreateFailuresKeepTheirTextAndRemoveTheArchive) {
  const std::string attributes =
      R"("attributes":{"awsAccessKeyId":"A","awsSecretAccessKey":"S","awsSessionToken":"T","bucket":"b","object":"o"})";
  const int closed_port = closed_loopback_port();
  const std::vector<FailureRow> rows = {
      {"text body",
       {{"status", 500}, {"body", "Internal\n\tServer  Error\n"}, {"contentType", "text/plain"}},
       "Submit failed (HTTP 500): Internal Server Error"},
      {"HTML body",
       {{"status", 502}, {"body", "<html>\n  <body>Bad Gateway</body>\n</html>\n"}, {"contentType", "text/html"}},
       "Submit failed (HTTP 502): <html> <body>Bad Gateway</body> </html>"},
      {"XML body",
       {{"status", 403},
        {"body", "<?xml version=\"1.0\"?>\n<Error>\n  <Code>AccessDenied</Code>\n</Error>\n"},
        {"contentType", "application/xml"}},
       "Submit failed (HTTP 403): <?xml version=\"1.0\"?> <Error> <Code>AccessDenied</Code> </Error>"},
      {"empty body", {{"status", 503}, {"body", ""}}, "Submit failed (HTTP 503)"},
      {"white space only", {{"status", 429}, {"body", " \r\n\t "}}, "Submit failed (HTTP 429)"},
      {"malformed JSON",
       {{"status", 200}, {"body", R"({"data":{"id":"x",)"}, {"contentType", "application/json"}},
       "Failed to parse submit response: ",
       FailureRow::Prefix},
      {"mistyped member",
       {{"status", 200}, {"body", R"({"data":{"id":42,)" + attributes + "}}"}, {"contentType", "application/json"}},
       "Failed to parse submit response: ",
       FailureRow::Prefix},
      {"duplicated member",
       {{"status", 200},
        {"body", R"({"data":{"id":"x","id":"y",)" + attributes + "}}"},
        {"contentType", "application/json"}},
       "Failed to parse submit response: ",
       FailureRow::Prefix},
      {"missing member",
       {{"status", 200}, {"body", R"({"data":{"id":"x"}})"}, {"contentType", "application/json"}},
       "Failed to parse submit response: ",
       FailureRow::Prefix},
      {"connection reset", {{"fault", "reset"}}, "Submit request failed: ", FailureRow::Prefix},
      {"answer cut short",
       {{"status", 200}, {"body", R"({"data":{"id":"x",)" + attributes + "}}"}, {"fault", "reset"}},
       "Submit request failed: ",
       FailureRow::Prefix},
      {"stall", {{"fault", "stall"}}, "Submit request failed: ", FailureRow::TimedOut, with_short_timeouts},
      {"connection refused", nullptr, "Submit request failed: ", FailureRow::Prefix,
       [closed_port](CommandServices& context) {
         context.notary.endpoints.notary_base_url = "https://127.0.0.1:" + std::to_string(closed_port) + "/notary/v2";
       }},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.script.is_null()) {
      Json entry = row.script;
      entry["route"] = "createSubmission";
      script(entry);
    }
    CommandServices context = this->context();
    if (row.adjust) row.adjust(context);
    const fs::path bundle = make_bundle(std::string(row.name) + ".app");

    expect_failure_text(row, failure_text(call_with(context, "submit_for_notarization", submit_arguments(bundle))));
    EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(recorded("upload"), Json::array());
}

// Every way the upload can fail: its text, the submission left at the
// service without a file, and the temporary archive removed.
TEST_F(SubmitTest, UploadFailuresKeepTheirTextAndRemoveTheArchive) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>EntityTooSmall</Code>\n"
      "  <Message>Your proposed upload is smaller than the minimum allowed object size.</Message>\n</Error>\n";
  const int closed_port = closed_loopback_port();
  const std::vector<FailureRow> rows = {
      {"403 without a body", {{"status", 403}, {"body", ""}}, "S3 upload failed (HTTP 403): "},
      {"400 with an XML document",
       {{"status", 400}, {"body", xml}, {"contentType", "application/xml"}},
       "S3 upload failed (HTTP 400): " + xml},
      // Passing faults are met on the first try and the three after it.
      {"reset mid-body",
       {{"fault", "reset"}, {"afterRequestBytes", 65'536}, {"times", 4}},
       "S3 upload request failed: ",
       FailureRow::Prefix},
      {"closed mid-body",
       {{"fault", "close"}, {"afterRequestBytes", 65'536}, {"times", 4}},
       "S3 upload request failed: ",
       FailureRow::Prefix},
      {"stall",
       {{"fault", "stall"}, {"times", 4}},
       "S3 upload request failed: ",
       FailureRow::TimedOut,
       with_short_timeouts},
      {"connection refused", nullptr, "S3 upload request failed: ", FailureRow::Prefix,
       [closed_port](CommandServices& context) {
         context.notary.endpoints.s3_endpoint_suffix = ".s3.localhost:" + std::to_string(closed_port);
       }},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.script.is_null()) {
      Json entry = row.script;
      entry["route"] = "upload";
      script(entry);
    }
    CommandServices context = this->context();
    // The pauses between tries are the retry policy's; here they pass at once.
    context.notary.clock.pause = [](std::chrono::milliseconds) {};
    if (row.adjust) row.adjust(context);
    // Large enough that the body is still being sent when the stand-in breaks off.
    const fs::path bundle = make_bundle(std::string(row.name) + ".app", 1 << 20);

    expect_failure_text(row, failure_text(call_with(context, "submit_for_notarization", submit_arguments(bundle))));
    EXPECT_EQ(temporary_leftovers(), std::vector<std::string>{});
    const std::string id = last_created_id();
    ASSERT_FALSE(id.empty()) << "the submission was not created";
    EXPECT_TRUE(submission(id).at("upload").is_null());
  }
}

// The upload builds a client of its own: when the trusted authorities went
// missing after the create call, that fails with the client's text.
TEST_F(SubmitTest, UploadReportsAClientThatCannotBeBuilt) {
  const fs::path ca_copy = work_ / "ca.pem";
  fs::copy_file(*standin().addresses().ca_file, ca_copy);
  CommandServices context = this->context();
  context.notary.endpoints.ca_file = ca_copy.string();
  script({{"route", "createSubmission"}, {"delayMs", 1500}});
  WhenRequestArrives remove(standin(), "createSubmission", [&] {
    std::error_code ignored;
    fs::remove(ca_copy, ignored);
  });

  const std::string text =
      failure_text(call_with(context, "submit_for_notarization", submit_arguments(make_bundle("My App.app"))));
  ASSERT_TRUE(remove.wait()) << "the create call never reached the stand-in";
  EXPECT_EQ(text, "Failed to create HTTP client: certificate authority file not found: " + ca_copy.string());
  EXPECT_FALSE(last_created_id().empty());
  EXPECT_EQ(recorded("upload"), Json::array());
}

// A file that is gone before it is hashed fails the hashing; one that goes
// while the create call is answered fails the upload. A temporary archive
// that went missing counts as cleaned up.
TEST_F(SubmitTest, FileThatVanishesFailsTheStepThatNeedsItNext) {
  const fs::path never_there = work_ / "Missing.zip";
  EXPECT_EQ(failure_text(call("submit_for_notarization", submit_arguments(never_there))),
            "Failed to open file for hashing: No such file or directory");
  EXPECT_EQ(recorded(), Json::array());

  struct Row {
    const char* name;
    fs::path path;
  };
  const fs::path user_file = make_file("Archive.zip", 5000);
  for (const Row& row : {Row{"the user's file", user_file}, Row{"the temporary archive", make_bundle("My App.app")}}) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(standin().reset());
    ASSERT_TRUE(standin().register_key(key_id, issuer_id, p8_content()));
    script({{"route", "createSubmission"}, {"delayMs", 1500}});
    WhenRequestArrives remove(standin(), "createSubmission", [&] {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(temporary_.path(), error)) fs::remove(entry.path(), error);
      fs::remove(user_file, error);
    });

    const std::string text = failure_text(call("submit_for_notarization", submit_arguments(row.path)));
    ASSERT_TRUE(remove.wait()) << "the create call never reached the stand-in";
    EXPECT_EQ(text, "Failed to open file for upload: No such file or directory");
    EXPECT_FALSE(last_created_id().empty());
    EXPECT_EQ(recorded("upload"), Json::array());
  }
}

// When the archive cannot be removed, a successful upload still ends in the
// clean-up's text and no identifier; an earlier failure keeps its own text.
// The archive is swapped for a non-empty folder while the stand-in holds the
// upload's answer back, which no permission bits could do for root.
TEST_F(SubmitTest, ArchiveThatCannotBeRemovedFailsTheSubmission) {
  struct Row {
    const char* name;
    Json upload_answer;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"upload accepted", Json::object(), "Failed to remove temporary zip: Directory not empty"},
      {"upload refused", {{"status", 403}, {"body", ""}}, "S3 upload failed (HTTP 403): "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json entry = row.upload_answer;
    entry["route"] = "upload";
    entry["delayMs"] = 1500;
    script(entry);
    fs::path blocked;
    WhenRequestArrives block(standin(), "upload", [&] {
      std::error_code error;
      for (const auto& file : fs::directory_iterator(temporary_.path(), error)) blocked = file.path();
      fs::rename(blocked, work_ / "moved.zip", error);
      EXPECT_FALSE(error) << error.message();
      write_file(blocked / "occupied", "x");
    });

    const std::string text =
        failure_text(call("submit_for_notarization", submit_arguments(make_bundle(std::string(row.name) + ".app"))));
    ASSERT_TRUE(block.wait()) << "the upload never reached the stand-in";
    EXPECT_EQ(text, row.expected);
    EXPECT_EQ(submission(last_created_id()).at("upload").is_null(), row.upload_answer.contains("status"));
    fs::remove_all(blocked);
    fs::remove(work_ / "moved.zip");
    ASSERT_TRUE(standin().reset());
    ASSERT_TRUE(standin().register_key(key_id, issuer_id, p8_content()));
  }
}

}  // namespace
}  // namespace tollimerra::testing
