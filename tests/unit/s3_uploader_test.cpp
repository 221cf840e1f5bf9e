/*
 * Runs S3Uploader against a fake HTTP transport and a fixed clock, so no network is used and no
 * time is spent waiting. The fixture writes a small file, hashes it and hands file, submission and
 * digests to upload_to_s3; FakeHttp records the clients made and the requests sent, and the clock
 * records the pauses between attempts. The tests then compare the recorded request, the error text
 * and kind, and the number of sends. Several of them also check what must not happen: no client
 * made or no request sent once a check has refused the upload.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/crypto/crypto.hpp"
#include "services/upload/s3_signing.hpp"
#include "services/upload/s3_uploader.hpp"
#include "support/fake_http.hpp"
#include "support/temp_directory.hpp"

// The upload over an HTTP transport inside the process: the one signed PUT
// it sends, the client it asks for, and the text of every way it can fail.
// The signature itself is checked against an outside implementation by the
// stand-in service among the system tests.
namespace tollimerra::testing {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// 2024-01-31 23:59:59.999 UTC, which the x-amz-date header shows as 20240131T235959Z. Both the
// uploader's clock and the expected signature use it; with two different times the signatures
// would not match.
const std::chrono::system_clock::time_point signing_time{std::chrono::milliseconds(1706745599999)};

const SubmitResponse submission{
    .id = "sub-1",
    .aws_access_key_id = "AKIDEXAMPLE",
    .aws_secret_access_key = "secret",
    .aws_session_token = "session",
    .bucket = "notary-bucket",
    .object = "prefix/My App.zip",
};

// Members are built in the order they are declared, so the directory has to stand before the path
// made from it. GoogleTest makes a new fixture for each test, and so the recorded clients,
// requests and pauses start out empty.
class S3UploaderTest : public ::testing::Test {
 protected:
  TempDirectory work_;
  std::filesystem::path file_ = work_ / "My App.zip";
  std::shared_ptr<FakeHttp> http_ = FakeHttp::make();
  // The pauses before a request was sent again.
  mutable std::vector<std::chrono::milliseconds> pauses_;

  void SetUp() override { write_file(file_, "zip bytes"); }

  // Every uploader made here shares the fixture's transport, so its requests add up in one record.
  // The pause callback stores the duration instead of sleeping; it holds a pointer to the fixture,
  // which must therefore outlive the uploader, and it appends from a const method, which is why
  // the list is mutable. The constant clock and random value make each run repeatable.
  [[nodiscard]] S3Uploader uploader(const std::string& scheme = "https",
                                    const std::string& suffix = ".s3-accelerate.amazonaws.com") const {
    Endpoints endpoints;
    endpoints.s3_scheme = scheme;
    endpoints.s3_endpoint_suffix = suffix;
    endpoints.ca_file = "/etc/extra-ca.pem";
    return S3Uploader(endpoints, http_->factory(), 600s,
                      Clock{.now = [] { return std::chrono::steady_clock::time_point{}; },
                            .wall_now = [] { return signing_time; },
                            .pause = [this](std::chrono::milliseconds duration) { pauses_.push_back(duration); },
                            .random_unit = [] { return 0.5; }});
  }

  // The digests the submission computed of `file_` before creating it.
  [[nodiscard]] crypto::FileDigests digests() const {
    // An ASSERT macro cannot be used in a function that returns a value, so a failed hash is noted
    // with EXPECT and empty digests are returned.
    auto hashed = crypto::hash_file(file_, part_size_for_upload);
    EXPECT_TRUE(hashed) << hashed.error();
    return hashed ? *hashed : crypto::FileDigests{};
  }

  // The digests are those of the fixture's file whatever path is passed, so a test can name a file
  // that does not exist and still get as far as the upload.
  [[nodiscard]] Status upload(const S3Uploader& uploader, const std::filesystem::path& file,
                              const SubmitResponse& to = submission) const {
    return uploader.upload_to_s3(file, to, digests());
  }
  [[nodiscard]] Status upload() const { return upload(uploader(), file_); }
};

TEST_F(S3UploaderTest, OneSignedPutCarriesTheFileOverHttps) {
  http_->answer([](const HttpRequest&) -> Result<HttpResponse> { return ok(""); });
  ASSERT_TRUE(upload());

  const auto clients = http_->clients();
  ASSERT_EQ(clients.size(), 1U);
  // The 600 seconds given to the uploader have to arrive at the client unchanged, as does the
  // extra certificate file. The scheme list holds https alone.
  EXPECT_EQ(clients[0].timeout, 600s);
  EXPECT_EQ(clients[0].ca_file, "/etc/extra-ca.pem");
  EXPECT_EQ(clients[0].allowed_schemes, std::vector<std::string>{"https"});

  const std::string digest = crypto::sha256_hex(std::string_view("zip bytes"));
  // Signs the same submission directly with the same time and digest. This shows that the uploader
  // passes the right values to the signing, not that the signing itself is right.
  const s3::SignedUpload expected = s3::sign_upload({
      .access_key_id = submission.aws_access_key_id,
      .secret_access_key = submission.aws_secret_access_key,
      .session_token = submission.aws_session_token,
      .bucket = submission.bucket,
      .object_key = submission.object,
      .payload_hash = digest,
      .host_suffix = ".s3-accelerate.amazonaws.com",
      .now = signing_time,
  });
  const auto sent = http_->sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].url, "https://notary-bucket.s3-accelerate.amazonaws.com/prefix/My%20App.zip");
  // The list is compared in order and in full, so an added, missing or moved header fails the
  // test. Content-Length is 9, the length of "zip bytes".
  EXPECT_EQ(sent[0].headers, (Headers{
                                 {"Content-Type", "application/zip"},
                                 {"Content-Length", "9"},
                                 {"x-amz-content-sha256", digest},
                                 {"x-amz-date", "20240131T235959Z"},
                                 {"x-amz-security-token", "session"},
                                 {"Authorization", expected.authorization},
                             }));
  // The content travels as a file body, and the in-memory body stays unset.
  EXPECT_EQ(sent[0].file_body, "zip bytes");
  EXPECT_FALSE(sent[0].body);
}

TEST_F(S3UploaderTest, EveryFailureKeepsItsTextAndPassingOnesAreSentAgain) {
  const std::string xml = "<?xml version=\"1.0\"?>\n<Error>\n  <Code>AccessDenied</Code>\n</Error>\n";
  struct Row {
    const char* name;
    Result<HttpResponse> answer;
    std::string expected;
    ErrorKind kind;
    // The file is sent again after a passing failure, three times at most.
    std::size_t sends;
  };
  // Four sends are the first attempt and three repeats. Connection errors, time-outs and the 500
  // and 503 answers are repeated; a certificate problem and the 307, 400 and 403 answers are final
  // after one. In the huge body the escape byte becomes the three-byte replacement character,
  // which with "[2J" makes 6 bytes, so 4096 - 6 = 4090 times "x" fit before the dots. The cut is
  // thus counted on the cleaned text, not on the raw bytes.
  const std::vector<Row> rows = {
      {"transport", failure(ErrorKind::Connection, "Connection reset by peer"),
       "S3 upload request failed: Connection reset by peer", ErrorKind::Connection, 4},
      {"time-out", failure(ErrorKind::Timeout, "Operation timed out after 600000 milliseconds"),
       "S3 upload request failed: Operation timed out after 600000 milliseconds", ErrorKind::Timeout, 4},
      {"untrusted certificate", failure(ErrorKind::Tls, "SSL certificate problem"),
       "S3 upload request failed: SSL certificate problem", ErrorKind::Tls, 1},
      // The storage service's answer is shown as it came, line breaks and all.
      {"XML error", status(403, xml), "S3 upload failed (HTTP 403): " + xml, ErrorKind::HttpStatus, 1},
      {"no body", status(400), "S3 upload failed (HTTP 400): ", ErrorKind::HttpStatus, 1},
      // Outside bytes are cut at 4 KiB and lose their control characters.
      {"huge body with escapes", status(500, "\x1b[2J" + std::string(1 << 20, 'x')),
       "S3 upload failed (HTTP 500): \xEF\xBF\xBD[2J" + std::string(4096 - 6, 'x') + "...", ErrorKind::HttpStatus, 4},
      {"slow down", status(503, "SlowDown"), "S3 upload failed (HTTP 503): SlowDown", ErrorKind::HttpStatus, 4},
      {"a 3xx answer", status(307, "moved"), "S3 upload failed (HTTP 307): moved", ErrorKind::HttpStatus, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    http_->answer([&row](const HttpRequest&) { return row.answer; });
    // The transport keeps the requests of the earlier rows, so the sends of this row are a
    // difference.
    const std::size_t sent_before = http_->sent().size();
    const Status outcome = upload();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text, row.expected);
    EXPECT_EQ(outcome.error().kind, row.kind);
    EXPECT_EQ(http_->sent().size() - sent_before, row.sends);
  }
}

// The two failures are of different kinds, an HTTP status and a broken connection, and count
// within one run of attempts. Three requests have two pauses between them. Each request must carry
// the file from its beginning, not from where the failed one stopped.
TEST_F(S3UploaderTest, ASinglePutThatFailsForAPassingReasonIsSentAgainWholeAfterAPause) {
  int calls = 0;
  http_->answer([&calls](const HttpRequest&) -> Result<HttpResponse> {
    if (++calls == 1) return status(503, "SlowDown");
    if (calls == 2) return failure(ErrorKind::Connection, "Connection reset by peer");
    return ok("");
  });
  ASSERT_TRUE(upload());
  const auto sent = http_->sent();
  ASSERT_EQ(sent.size(), 3U);
  for (const auto& request : sent) EXPECT_EQ(request.file_body, "zip bytes") << "the whole file each time";
  ASSERT_EQ(pauses_.size(), 2U);
  EXPECT_GT(pauses_[1], pauses_[0]) << "the backoff grows";
}

// Covers two steps that can fail before there is a request: opening the file and making the
// client. Each has its own prefix, followed by the reason from below.
TEST_F(S3UploaderTest, FailuresBeforeTheRequestSendNothing) {
  EXPECT_EQ(upload(uploader(), work_ / "gone.zip").error().text,
            "Failed to open file for upload: No such file or directory");

  http_->refuse_clients("certificate authority file not found: /etc/extra-ca.pem");
  EXPECT_EQ(upload().error().text,
            "Failed to create HTTP client: certificate authority file not found: /etc/extra-ca.pem");
  EXPECT_TRUE(http_->sent().empty());
}

// Plain http exists for stand-ins on this machine; the bucket host the
// service names is otherwise only ever reached over https.
TEST_F(S3UploaderTest, PlainHttpReachesLoopbackHostsOnly) {
  http_->answer([](const HttpRequest&) -> Result<HttpResponse> { return ok(""); });
  struct Row {
    const char* suffix;
    bool allowed;
  };
  const std::vector<Row> rows = {
      {".s3.localhost:9000", true},         {".localhost", true},         {".s3.amazonaws.com", false},
      {".s3.localhost.example.com", false}, {".127.0.0.1.nip.io", false}, {".s3.example.com:9000", false},
      {".127.0.0.1.example.com", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.suffix);
    const std::size_t clients_before = http_->clients().size();
    const Status outcome = upload(uploader("http", row.suffix), file_);
    if (row.allowed) {
      EXPECT_TRUE(outcome) << outcome.error();
      ASSERT_EQ(http_->clients().size(), clients_before + 1);
      EXPECT_EQ(http_->clients().back().allowed_schemes, std::vector<std::string>{"http"});
      EXPECT_EQ(http_->sent().back().url, "http://notary-bucket" + std::string(row.suffix) + "/prefix/My%20App.zip");
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().text,
                "S3 upload request failed: plain http is allowed for loopback hosts only, not "
                "notary-bucket" +
                    std::string(row.suffix));
      EXPECT_EQ(http_->clients().size(), clients_before) << "no client is made for a refused host";
    }
  }
}

// The service's bucket value becomes the upload's host: anything but an S3
// bucket name is refused before any client is made or request sent.
TEST_F(S3UploaderTest, ABucketNameOutsideS3RulesIsRefusedBeforeAnyRequest) {
  http_->answer([](const HttpRequest&) -> Result<HttpResponse> { return ok(""); });
  for (const std::string& bucket :
       std::vector<std::string>{"127.0.0.1:8080/hijack?", "Upper", "ab", "-leading", "a_b", std::string(64, 'a')}) {
    SCOPED_TRACE(bucket);
    SubmitResponse hijacked = submission;
    hijacked.bucket = bucket;
    const Status outcome = upload(uploader("http", ".s3.localhost:9000"), file_, hijacked);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().text.starts_with("The notary service named an invalid upload bucket: "))
        << outcome.error();
  }
  EXPECT_TRUE(http_->clients().empty());
  EXPECT_TRUE(http_->sent().empty());
}

// A file whose size changed after it was hashed would be stored under a
// digest it no longer has: nothing is sent.
TEST_F(S3UploaderTest, AFileChangedAfterHashingIsNotSent) {
  http_->answer([](const HttpRequest&) -> Result<HttpResponse> { return ok(""); });
  // The digests must be taken before the file is rewritten and passed on directly. The upload
  // helper would hash the new content, and the sizes would agree again. "zip bytes" has 9 bytes
  // and the longer text 18.
  const crypto::FileDigests hashed = digests();
  write_file(file_, "zip bytes and more");
  EXPECT_EQ(uploader().upload_to_s3(file_, submission, hashed).error().text,
            "S3 upload request failed: the file changed after it was hashed (9 bytes then, 18 now)");
  EXPECT_TRUE(http_->sent().empty());
}

}  // namespace
}  // namespace tollimerra::testing
