#include <gtest/gtest.h>

#include "services/notary/history_one_pass.hpp"
#include "services/notary/notary_records.hpp"

namespace tollimerra {
namespace {

using namespace notary_records;

TEST(NotaryRecords, SubmitResponseCopiesAllSixFields) {
  auto response = parse_submit_response(R"({"data":{"id":"sub-1","type":"submissionsPostResponse","attributes":{
    "awsAccessKeyId":"AKIA","awsSecretAccessKey":"secret","awsSessionToken":"token",
    "bucket":"notary-bucket","object":"prefix/My App.zip"}},"meta":{}})");
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->id, "sub-1");
  EXPECT_EQ(response->aws_access_key_id, "AKIA");
  EXPECT_EQ(response->aws_secret_access_key, "secret");
  EXPECT_EQ(response->aws_session_token, "token");
  EXPECT_EQ(response->bucket, "notary-bucket");
  EXPECT_EQ(response->object, "prefix/My App.zip");
}

TEST(NotaryRecords, MalformedRecordsFailWithTheReadersDescription) {
  struct Case {
    std::string body;
    std::string fragment;
  };
  const std::vector<Case> cases{
      {"not json", "parse error"},
      {R"({"data":{"id":"a","attributes":{"status":"Accepted","name":"n"}}})", "missing member \"createdDate\""},
      {R"({"data":{"id":"a","attributes":{"status":1,"name":"n","createdDate":"d"}}})", "\"status\""},
      {R"({"data":{"id":"a","id":"b","attributes":{"status":"Accepted","name":"n","createdDate":"d"}}})",
       "duplicate member \"id\""},
      {R"({"data":[]})", "\"data\""},
      {R"([])", "not a JSON object"},
  };
  for (const auto& [body, fragment] : cases) {
    auto parsed = parse_status_response(body);
    ASSERT_FALSE(parsed.has_value()) << body;
    EXPECT_NE(parsed.error().text.find(fragment), std::string::npos) << parsed.error().text;
  }
}

// "Rejected" is a final, failed verdict: history records name it as it is,
// check_status answers "Invalid" for it so its three values stay. Any other
// word, in any other case, is still in progress.
TEST(NotaryRecords, StatusWordsMapExactly) {
  struct Case {
    const char* word;
    SubmissionStatus status;
    const char* record_text;
    const char* verdict_text;
    bool final;
  };
  for (const auto& test :
       std::vector<Case>{{"Accepted", SubmissionStatus::Accepted, "Accepted", "Accepted", true},
                         {"Invalid", SubmissionStatus::Invalid, "Invalid", "Invalid", true},
                         {"Rejected", SubmissionStatus::Rejected, "Rejected", "Invalid", true},
                         {"accepted", SubmissionStatus::InProgress, "InProgress", "InProgress", false},
                         {"rejected", SubmissionStatus::InProgress, "InProgress", "InProgress", false},
                         {"In Progress", SubmissionStatus::InProgress, "InProgress", "InProgress", false},
                         {"Queued", SubmissionStatus::InProgress, "InProgress", "InProgress", false},
                         {"", SubmissionStatus::InProgress, "InProgress", "InProgress", false}}) {
    const SubmissionStatus status = status_from_service_word(test.word);
    EXPECT_EQ(status, test.status) << test.word;
    EXPECT_EQ(to_text(status), test.record_text) << test.word;
    EXPECT_EQ(verdict_text(status), test.verdict_text) << test.word;
    EXPECT_EQ(is_final(status), test.final) << test.word;
  }
}

TEST(NotaryRecords, HistoryKeepsTheServicesOrder) {
  auto history = parse_history_response(R"({"data":[
    {"id":"2","type":"submissions","attributes":{"name":"b.zip","status":"In Progress","createdDate":"2026-12-01T10:00:00.000Z"}},
    {"id":"1","type":"submissions","attributes":{"name":"a.zip","status":"Accepted","createdDate":"not a date"}}]})");
  ASSERT_TRUE(history.has_value()) << history.error();
  ASSERT_EQ(history->size(), 2U);
  EXPECT_EQ(to_json((*history)[0]).dump(),
            R"({"id":"2","name":"b.zip","status":"InProgress","created_date":"2026-12-01T10:00:00.000Z"})");
  EXPECT_EQ((*history)[1].created_date, "not a date");

  auto empty = parse_history_response(R"({"data":[]})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// The single pass over a history answers only where the tree reader agrees,
// with the same summaries; for everything else it answers nothing and the
// tree reader's text is what the caller gets.
TEST(NotaryRecords, HistoryInOnePassAgreesWithTheTreeReader) {
  const std::string record = R"({"id":"1","attributes":{"name":"a.zip","status":"Rejected","createdDate":"d"}})";
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  std::string wide = R"({"id":"1","attributes":{"name":"a.zip","status":"Accepted","createdDate":"d")";
  for (int member = 0; member < 40; ++member) wide += ",\"m" + std::to_string(member) + "\":0";
  wide += "}}";
  const std::vector<std::string> read_in_one_pass{
      R"({"data":[]})",
      R"({"links":{"self":"x"},"data":[)" + record + "," + record + R"(],"meta":{"paging":{"total":2}}})",
      // Members in another order, and others beside them, nested or not.
      R"({"data":[{"attributes":{"createdDate":"d","extra":[{"id":5}],"status":"Accepted","name":"\u00e9"},"type":"submissions","id":"x","relationships":{"attributes":null}}]})",
  };
  for (const auto& body : read_in_one_pass) {
    auto quick = read_history_in_one_pass(body);
    auto whole = parse_history_tree(body);
    ASSERT_TRUE(quick.has_value()) << body;
    ASSERT_TRUE(whole.has_value()) << whole.error();
    ASSERT_EQ(quick->size(), whole->size()) << body;
    for (std::size_t index = 0; index < quick->size(); ++index) {
      EXPECT_EQ(to_json((*quick)[index]), to_json((*whole)[index])) << body;
    }
  }

  struct Case {
    std::string body;
    bool tree_accepts;  // the single pass leaves it to the tree reader even so
  };
  const std::vector<Case> left_to_the_tree{
      {"", false},
      {"[]", false},
      {R"({"data":[]} x)", false},
      {R"({"meta":{}})", false},
      {R"({"data":{}})", false},
      {R"({"data":[1]})", false},
      {R"({"data":[{"attributes":{"name":"a","status":"s","createdDate":"d"}}]})", false},
      {R"({"data":[{"id":null,"attributes":{"name":"a","status":"s","createdDate":"d"}}]})", false},
      {R"({"data":[{"id":"1","attributes":"none"}]})", false},
      {R"({"data":[{"id":"1","attributes":{"name":"a","status":"s"}}]})", false},
      {R"({"data":[{"id":"1","attributes":{"name":"a","status":7,"createdDate":"d"}}]})", false},
      {R"({"data":[)" + record + R"(],"data":[]})", false},
      {R"({"data":[{"id":"1","id":"2","attributes":{"name":"a","status":"s","createdDate":"d"}}]})", false},
      {R"({"data":[],"meta":{"a":1,"a":2}})", false},
      {R"({"data":[],"meta":)" + std::string(300, '[') + std::string(300, ']') + "}", false},
      {R"({"data":[],"meta":)" + deep + "}", true},
      {R"({"data":[)" + wide + "]}", true},
  };
  for (const auto& [body, tree_accepts] : left_to_the_tree) {
    EXPECT_FALSE(read_history_in_one_pass(body).has_value()) << body.substr(0, 80);
    auto answered = parse_history_response(body);
    auto whole = parse_history_tree(body);
    ASSERT_EQ(answered.has_value(), tree_accepts) << body.substr(0, 80);
    ASSERT_EQ(whole.has_value(), tree_accepts) << body.substr(0, 80);
    if (!tree_accepts) {
      EXPECT_EQ(answered.error().text, whole.error().text);
    }
  }
}

TEST(NotaryRecords, DeveloperLogIssuesAreOptionalAndNullable) {
  for (const char* issues : {"", R"(,"issues":null)", R"(,"issues":[])"}) {
    auto log = parse_developer_log(std::string(R"({"status":"Accepted","statusSummary":"Ready","statusCode":0)") +
                                   issues + "}");
    ASSERT_TRUE(log.has_value()) << log.error();
    EXPECT_EQ(to_json(*log).dump(), R"({"status":"Accepted","status_summary":"Ready","status_code":0,"issues":[]})");
  }
  auto log = parse_developer_log(
      R"({"logFormatVersion":1,"jobId":"j","status":"Invalid","statusSummary":"Archive contains critical validation errors","statusCode":4000,"archiveFilename":"a.zip","issues":[
    {"severity":"error","code":null,"path":"a.zip/My.app/Contents/MacOS/My","message":"The executable does not have the hardened runtime enabled.","docUrl":"https://developer.apple.com","architecture":"arm64"},
    {"severity":"warning","message":"no path","path":null}]})");
  ASSERT_TRUE(log.has_value()) << log.error();
  EXPECT_EQ(
      to_json(log->issues[0]).dump(),
      R"({"severity":"error","message":"The executable does not have the hardened runtime enabled.","path":"a.zip/My.app/Contents/MacOS/My","architecture":"arm64"})");
  EXPECT_EQ(to_json(log->issues[1]).dump(),
            R"({"severity":"warning","message":"no path","path":null,"architecture":null})");
  EXPECT_EQ(log->status_code, 4000);
}

TEST(NotaryRecords, StatusCodeMustBeA32BitInteger) {
  for (const char* code : {"4000000000", "1.5", "-2147483649", "\"0\""}) {
    auto log = parse_developer_log(std::string(R"({"status":"s","statusSummary":"s","statusCode":)") + code + "}");
    EXPECT_FALSE(log.has_value()) << code;
  }
  for (const char* code : {"2147483647", "-2147483648"}) {
    EXPECT_TRUE(parse_developer_log(std::string(R"({"status":"s","statusSummary":"s","statusCode":)") + code + "}"))
        << code;
  }
}

TEST(NotaryRecords, SubmitBodyListsDigestFirst) {
  EXPECT_EQ(submit_request_body("ab12", "My \"App\".zip"), R"({"sha256":"ab12","submissionName":"My \"App\".zip"})");
}

}  // namespace
}  // namespace tollimerra
