#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/notary_standin_fixture.hpp"

// check_status, get_history and get_log against the stand-in: the mapping of
// what the service answers, and each failure row of the requests behind them
// that the client's own loopback tests leave to this level.
namespace tollimerra::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using QueryTest = NotaryStandinTest;

// A submission the stand-in holds, with the given status words and log.
std::string add_submission(const Json& entry) {
  auto added = NotaryStandinTest::standin().add_submissions(Json::array({entry}));
  EXPECT_TRUE(added) << added.error();
  return added ? (*added)[0].at("id").get<std::string>() : std::string();
}

// A failure text is checked whole, or by its start when the rest is the
// library's or the reader's wording.
void expect_text(const std::string& text, const std::string& expected, bool whole) {
  if (whole) {
    EXPECT_EQ(text, expected);
  } else {
    EXPECT_THAT(text, StartsWith(expected));
    EXPECT_GT(text.size(), expected.size()) << "the reason is missing";
  }
}

// check_status keeps its three values: a rejection answers "Invalid", as
// final and as failed; the history names it "Rejected".
TEST_F(QueryTest, StatusWordsMapExactlyAndCaseSensitively) {
  struct Row {
    const char* word;
    const char* expected;
    const char* in_history;
  };
  for (const Row& row : {Row{"Accepted", "Accepted", "Accepted"}, Row{"Invalid", "Invalid", "Invalid"},
                         Row{"In Progress", "InProgress", "InProgress"}, Row{"Rejected", "Invalid", "Rejected"},
                         Row{"rejected", "InProgress", "InProgress"}, Row{"accepted", "InProgress", "InProgress"},
                         Row{"", "InProgress", "InProgress"}}) {
    SCOPED_TRACE(row.word);
    const std::string id = add_submission({{"name", "App.zip"}, {"statusScript", {row.word}}});
    auto status = call("check_status", {{"submissionId", id}});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, row.expected);
    auto history = call("get_history");
    ASSERT_TRUE(history) << history.error();
    bool listed = false;
    for (const Json& entry : *history) {
      if (entry.at("id") != id) continue;
      listed = true;
      EXPECT_EQ(entry.at("status"), row.in_history);
    }
    EXPECT_TRUE(listed);
  }
}

TEST_F(QueryTest, StatusFailuresCarryTheirTexts) {
  auto unknown = call("check_status", {{"submissionId", "no-such-submission"}});
  EXPECT_THAT(failure_text(unknown), AllOf(StartsWith("Status check failed (HTTP 404): {"), HasSubstr("NOT_FOUND")));

  // Every member is required, even those the command does not use.
  script({{"route", "getSubmission"},
          {"status", 200},
          {"body", Json::parse(R"({"data":{"id":"s","attributes":{"status":"Accepted","name":"App.zip"}}})")}});
  expect_text(failure_text(call("check_status", {{"submissionId", "s"}})), "Failed to parse status response: ", false);

  script({{"route", "getSubmission"}, {"fault", "reset"}});
  expect_text(failure_text(call("check_status", {{"submissionId", "s"}})), "Status request failed: ", false);
}

// An identifier that reads like a path is sent as one encoded segment: the
// service answers it as the unknown submission it is, and the bearer token
// never reaches another route.
TEST_F(QueryTest, HostileSubmissionIdentifiersStayBelowSubmissions) {
  for (const std::string id : {"../../../v1/apps?limit=1#", "..", ".", "../submissions", "x/../../../v1/apps"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(standin().reset());
    ASSERT_TRUE(standin().register_key(key_id, issuer_id, p8_content()));
    EXPECT_THAT(failure_text(call("check_status", {{"submissionId", id}})),
                AllOf(StartsWith("Status check failed (HTTP 404): {"), HasSubstr("NOT_FOUND")));
    EXPECT_THAT(failure_text(call("get_log", {{"submissionId", id}})),
                AllOf(StartsWith("Log URL request failed (HTTP 404): {"), HasSubstr("NOT_FOUND")));
    const Json requests = recorded();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].at("route"), "getSubmission");
    EXPECT_EQ(requests[1].at("route"), "getSubmissionLogs");
    for (const Json& request : requests) {
      EXPECT_THAT(request.at("url").get<std::string>(), StartsWith("/notary/v2/submissions/"));
    }
    EXPECT_TRUE(recorded("apps").empty());
  }
}

// An error body from outside keeps its form in the text, but no control
// character (a terminal escape sequence) gets through and it stays short.
TEST_F(QueryTest, ErrorBodiesLoseControlCharactersAndLength) {
  const std::string escape = "\x1b]0;owned\x07\x1b[2J";
  script({{"route", "getSubmission"},
          {"status", 500},
          {"body", escape + std::string(100 * 1024, 'x')},
          {"contentType", "text/plain"}});
  const std::string text = failure_text(call("check_status", {{"submissionId", "s"}}));
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(text, "Status check failed (HTTP 500): " + replacement + "]0;owned" + replacement + replacement + "[2J" +
                      std::string(240 - 3 * replacement.size() - 11, 'x') + "...");
}

TEST_F(QueryTest, HistoryKeepsTheServiceOrderAndFields) {
  auto empty = call("get_history");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, Json::array());

  // Deliberately neither sorted by date nor by name: nothing is re-sorted.
  const Json data = Json::array({
      {{"id", "b"},
       {"type", "submissions"},
       {"attributes", {{"status", "Accepted"}, {"name", "B.zip"}, {"createdDate", "2024-02-01T10:00:00.000Z"}}}},
      {{"id", "c"},
       {"type", "submissions"},
       {"attributes", {{"status", "In Progress"}, {"name", "C.zip"}, {"createdDate", "2024-03-01T10:00:00.000Z"}}}},
      {{"id", "a"},
       {"type", "submissions"},
       {"attributes", {{"status", "Invalid"}, {"name", "A.zip"}, {"createdDate", "not a date"}}}},
  });
  script({{"route", "listSubmissions"}, {"status", 200}, {"body", {{"data", data}, {"meta", Json::object()}}}});
  auto history = call("get_history");
  ASSERT_TRUE(history) << history.error();
  EXPECT_EQ(
      *history,
      Json::array({
          {{"id", "b"}, {"name", "B.zip"}, {"status", "Accepted"}, {"created_date", "2024-02-01T10:00:00.000Z"}},
          {{"id", "c"}, {"name", "C.zip"}, {"status", "InProgress"}, {"created_date", "2024-03-01T10:00:00.000Z"}},
          {{"id", "a"}, {"name", "A.zip"}, {"status", "Invalid"}, {"created_date", "not a date"}},
      }));

  script({{"route", "listSubmissions"}, {"status", 500}, {"body", "upstream\nfailure"}});
  EXPECT_EQ(failure_text(call("get_history")), "History request failed (HTTP 500): upstream failure");
  script({{"route", "listSubmissions"}, {"fault", "close"}});
  expect_text(failure_text(call("get_history")), "History request failed: ", false);
}

// The link from the first request is fetched as it is, without the bearer
// token, and the stand-in's default log of an invalid submission is read
// issue by issue.
TEST_F(QueryTest, LogIsFetchedFromTheLinkWithoutTheToken) {
  const std::string id = add_submission({{"name", "My App.zip"}, {"statusScript", {"Invalid"}}});
  auto log = call("get_log", {{"submissionId", id}});
  ASSERT_TRUE(log) << log.error();
  // The log as the service sent it comes along for the raw view.
  ASSERT_TRUE(log->contains("raw_text"));
  EXPECT_EQ(Json::parse(log->at("raw_text").get<std::string>()).at("statusSummary"),
            "Archive contains critical validation errors");
  log->erase("raw_text");
  const std::string executable = "My App.zip/My App.app/Contents/MacOS/My App";
  EXPECT_EQ(*log, (Json{{"status", "Invalid"},
                        {"status_summary", "Archive contains critical validation errors"},
                        {"status_code", 4000},
                        {"issues",
                         {{{"severity", "error"},
                           {"message", "The signature of the binary is invalid."},
                           {"path", executable},
                           {"architecture", "x86_64"}},
                          {{"severity", "error"},
                           {"message", "The executable does not have the hardened runtime enabled."},
                           {"path", executable},
                           {"architecture", "arm64"}},
                          {{"severity", "warning"},
                           {"message", "The archive contains a file with an unrecognised extension."},
                           {"path", nullptr},
                           {"architecture", nullptr}}}}}));

  const Json link_requests = recorded("getSubmissionLogs");
  ASSERT_EQ(link_requests.size(), 1U);
  EXPECT_EQ(header_values(link_requests[0], "Authorization").size(), 1U);
  const Json log_requests = recorded("developerLog");
  ASSERT_EQ(log_requests.size(), 1U);
  EXPECT_EQ(header_values(log_requests[0], "Authorization"), std::vector<std::string>{});
  EXPECT_EQ(log_requests[0].at("status"), 200);
}

TEST_F(QueryTest, LogIssuesMayBeAbsentOrPartial) {
  const Json verdict = {{"status", "Accepted"}, {"statusSummary", "Ready for distribution"}, {"statusCode", 0}};
  struct Row {
    const char* name;
    Json issues;  // the member's value; a discarded value leaves it out
    Json expected;
  };
  const std::vector<Row> rows = {
      {"no issues member", Json(Json::value_t::discarded), Json::array()},
      {"issues null", nullptr, Json::array()},
      {"path and architecture null or absent",
       Json::array({{{"severity", "warning"}, {"message", "m"}, {"path", nullptr}}}),
       Json::array({{{"severity", "warning"}, {"message", "m"}, {"path", nullptr}, {"architecture", nullptr}}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json document = verdict;
    if (!row.issues.is_discarded()) document["issues"] = row.issues;
    const std::string id = add_submission({{"name", "App.zip"}, {"log", document}});
    auto log = call("get_log", {{"submissionId", id}});
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ(Json::parse(log->at("raw_text").get<std::string>()), document);
    log->erase("raw_text");
    EXPECT_EQ(*log, (Json{{"status", "Accepted"},
                          {"status_summary", "Ready for distribution"},
                          {"status_code", 0},
                          {"issues", row.expected}}));
  }
}

// Each failure of the two requests, with its text; when the first request
// fails, the second is never sent.
TEST_F(QueryTest, LogFailuresCarryTheTextOfTheStepThatFailed) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>NoSuchKey</Code>\n</Error>\n";
  auto link_answer = [](const std::string& link) {
    return Json{{"route", "getSubmissionLogs"},
                {"status", 200},
                {"body", {{"data", {{"id", "s"}, {"attributes", {{"developerLogUrl", link}}}}}}}};
  };
  struct Row {
    const char* name;
    Json script;
    std::string expected;
    bool whole;
    bool log_requested;
  };
  const std::vector<Row> rows = {
      {"link request answered 500",
       {{"route", "getSubmissionLogs"}, {"status", 500}, {"body", "no\nlogs"}},
       "Log URL request failed (HTTP 500): no logs",
       true,
       false},
      {"link request reset",
       {{"route", "getSubmissionLogs"}, {"fault", "reset"}},
       "Log URL request failed: ",
       false,
       false},
      {"link missing",
       {{"route", "getSubmissionLogs"},
        {"status", 200},
        {"body", {{"data", {{"id", "s"}, {"attributes", Json::object()}}}}}},
       "Failed to parse log URL response: ",
       false,
       false},
      {"file link", link_answer("file:///etc/passwd"), "Failed to fetch log: ", false, false},
      {"ftp link", link_answer("ftp://127.0.0.1/log.json"), "Failed to fetch log: ", false, false},
      // The service is reached over https, so its links are followed over https only.
      {"plain http link", link_answer("http://localhost:1/log.json"), "Failed to fetch log: ", false, false},
      {"log answered 404",
       {{"route", "developerLog"}, {"status", 404}, {"body", xml}, {"contentType", "application/xml"}},
       "Failed to fetch log (HTTP 404): <?xml version=\"1.0\" encoding=\"UTF-8\"?> <Error> <Code>NoSuchKey</Code> "
       "</Error>",
       true,
       true},
      {"log connection reset", {{"route", "developerLog"}, {"fault", "reset"}}, "Failed to fetch log: ", false, true},
      {"status code beyond 32 bits",
       {{"route", "developerLog"},
        {"status", 200},
        {"body", R"({"status":"Accepted","statusSummary":"s","statusCode":4000000000})"},
        {"contentType", "application/json"}},
       "Failed to parse log JSON: ",
       false,
       true},
      {"fractional status code",
       {{"route", "developerLog"},
        {"status", 200},
        {"body", R"({"status":"Accepted","statusSummary":"s","statusCode":1.5})"},
        {"contentType", "application/json"}},
       "Failed to parse log JSON: ",
       false,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(standin().reset());
    ASSERT_TRUE(standin().register_key(key_id, issuer_id, p8_content()));
    const std::string id = add_submission({{"name", "App.zip"}});
    script(row.script);
    expect_text(failure_text(call("get_log", {{"submissionId", id}})), row.expected, row.whole);
    EXPECT_EQ(recorded("getSubmissionLogs").size(), 1U);
    EXPECT_EQ(recorded("developerLog").size(), row.log_requested ? 1U : 0U);
  }
}

}  // namespace
}  // namespace tollimerra::testing
