/*
 * Runs a notary client against FakeHttp, which answers from a handler and records the requests
 * sent and the clients built. A test sets up the fake, builds a client from endpoints and the
 * fake's factory, calls operations, then reads the record by index, so the order of calls decides
 * what an index means. The failure tests cross a table of operations with a table of bad answers;
 * the others look at headers, client reuse, path encoding, size limits and permitted schemes. A
 * log fetch that succeeds counts as two requests, one for the link and one for the log itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "services/http/http_errors.hpp"
#include "services/notary/notary_client.hpp"
#include "services/notary/notary_records.hpp"
#include "support/fake_http.hpp"

// The notary client over an HTTP transport inside the process: the requests
// it sends, the client it asks for, and the text of every way an operation
// can fail. The same client against a real server on loopback and against
// the stand-in service is tested among the system tests.
namespace tollimerra::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Neither base ends in a slash: the tests append paths such as /submissions and /apps to them, and
// routes compares whole URLs.
constexpr const char* base = "https://notary.example/notary/v2";
constexpr const char* api = "https://api.example/v1";
constexpr const char* log_link = "https://logs.example/developer-log?signature=abc";
constexpr const char* submit_body =
    R"({"data":{"id":"sub-1","attributes":{"awsAccessKeyId":"A","awsSecretAccessKey":"S",)"
    R"("awsSessionToken":"T","bucket":"b","object":"o"}}})";
constexpr const char* status_body =
    R"({"data":{"id":"sub-1","attributes":{"status":"Accepted","name":"App.zip","createdDate":"d"}}})";
// Here data is an array, while the submit answer has an object there. A submission answered with
// this body therefore fails to parse, which the test of the answer limits relies on.
constexpr const char* history_body =
    R"({"data":[{"id":"sub-1","attributes":{"name":"App.zip","status":"In Progress","createdDate":"d"}}]})";
constexpr const char* log_link_body = R"({"data":{"id":"sub-1","attributes":{"developerLogUrl":"LINK"}}})";
constexpr const char* log_body = R"({"status":"Accepted","statusSummary":"Ready for distribution","statusCode":0})";

// The API base stays on https whatever is passed in, so an http notary base gives a client whose
// two services use different schemes.
Endpoints endpoints(std::string notary_base = base) {
  Endpoints endpoints;
  endpoints.notary_base_url = std::move(notary_base);
  endpoints.api_base_url = api;
  endpoints.ca_file = "/etc/extra-ca.pem";
  return endpoints;
}

// Swaps the four characters of LINK for the given address. The link goes in as it is, without JSON
// escaping, so it must not hold quotes or backslashes; and if the template lost its LINK marker,
// replace would throw std::out_of_range.
std::string with_link(const std::string& link) {
  std::string body = log_link_body;
  body.replace(body.find("LINK"), 4, link);
  return body;
}

// Answers by URL: the body for each known address, 404 for the rest.
FakeHttp::Handler routes(std::vector<std::pair<std::string, Result<HttpResponse>>> table) {
  // The handler owns its table, because it is called long after routes has returned.
  return [table = std::move(table)](const HttpRequest& request) -> Result<HttpResponse> {
    // The first equal URL wins and the method is not looked at, so a GET and a POST to
    // /submissions get the same answer. The query is part of the comparison: /apps without
    // ?limit=1 ends in the 404 below.
    for (const auto& [url, answer] : table) {
      if (url == request.url) return answer;
    }
    return status(404);
  };
}

// A good answer for every read: history, status, log link, log and the
// connection test.
FakeHttp::Handler every_read_answers() {
  const std::string submissions = std::string(base) + "/submissions";
  return routes({
      {submissions, ok(history_body)},
      {submissions + "/sub-1", ok(status_body)},
      {submissions + "/sub-1/logs", ok(with_link(log_link))},
      {log_link, ok(log_body)},
      {std::string(api) + "/apps?limit=1", ok(R"({"data":[]})")},
  });
}

// One operation of the client, the URL of the request that may fail, and
// the three texts its failures begin with.
struct Operation {
  // The transport and parse texts end in a colon and a space, and the reason follows directly. The
  // status label has neither, because the code comes next: "Submit failed" grows into "Submit
  // failed (HTTP 503)".
  const char* name;
  std::string url;
  const char* transport;
  const char* status_label;
  const char* parse;
  // The body that parses, for the requests that come before the one under test.
  std::vector<std::pair<std::string, Result<HttpResponse>>> before;
  // Returns a bare Status, so that operations yielding a ticket, a status, a list or a log fit in
  // one table.
  std::function<Status(NotaryClient&)> run;
  // Decodes a body as this operation does, for the expected parse failure.
  std::function<std::string(std::string_view)> parse_error;
};

// Throws away the value and keeps the error whole, so the kind and the text can still be checked
// after the result type is gone.
template <typename T>
Status dropped(Result<T> result) {
  if (!result) return failure(result.error());
  return {};
}

// The last two rows both call get_log but break it at different points. "log link" fails on the
// first request; "log" puts a good link answer in before, so that the second request is the one
// that fails. Expected parse texts come from the notary_records decoders themselves, so rewording
// a decoder's message does not break these tests, while changing a prefix does.
std::vector<Operation> operations() {
  const std::string submissions = std::string(base) + "/submissions";
  return {
      {"submit",
       submissions,
       "Submit request failed: ",
       "Submit failed",
       "Failed to parse submit response: ",
       {},
       [](NotaryClient& client) { return dropped(client.submit_for_notarization("tok", "App.zip", "abc")); },
       [](std::string_view body) { return notary_records::parse_submit_response(body).error().text; }},
      {"status",
       submissions + "/sub-1",
       "Status request failed: ",
       "Status check failed",
       "Failed to parse status response: ",
       {},
       [](NotaryClient& client) { return dropped(client.get_status("tok", "sub-1")); },
       [](std::string_view body) { return notary_records::parse_status_response(body).error().text; }},
      {"history",
       submissions,
       "History request failed: ",
       "History request failed",
       "Failed to parse history response: ",
       {},
       [](NotaryClient& client) { return dropped(client.get_history("tok")); },
       [](std::string_view body) { return notary_records::parse_history_response(body).error().text; }},
      {"log link",
       submissions + "/sub-1/logs",
       "Log URL request failed: ",
       "Log URL request failed",
       "Failed to parse log URL response: ",
       {},
       [](NotaryClient& client) { return dropped(client.get_log("tok", "sub-1")); },
       [](std::string_view body) { return notary_records::parse_log_url_response(body).error().text; }},
      {"log",
       log_link,
       "Failed to fetch log: ",
       "Failed to fetch log",
       "Failed to parse log JSON: ",
       {{submissions + "/sub-1/logs", ok(with_link(log_link))}},
       [](NotaryClient& client) { return dropped(client.get_log("tok", "sub-1")); },
       [](std::string_view body) { return notary_records::parse_developer_log(body).error().text; }},
  };
}

TEST(NotaryClientTest, EveryFailureOfEveryRequestKeepsItsText) {
  // The lambda for the long body captures this string by reference, so it has to outlive the
  // table. The two strings below are static, which lets lambdas without a capture use them.
  const std::string long_body(300, 'x');
  static const std::string cut_short = R"({"data":{"id":"x",)";
  static const std::string duplicated = R"({"data":{"id":"x","id":"y"}})";
  struct Failure {
    const char* name;
    Result<HttpResponse> answer;
    // The text after the operation's own prefix or label.
    std::function<std::string(const Operation&)> expected;
    // What the failure is, for whoever decides on it.
    ErrorKind kind;
  };
  // The rows fall into three groups, told apart by where the failure arises: no answer at all, an
  // answer with an error status, and a 200 whose body does not decode. They use the operation's
  // transport text, status label and parse text in turn. The transport rows also expect the kind
  // to pass through unchanged, so a time-out is not reported as a lost connection.
  const std::vector<Failure> failures = {
      {"transport", failure(ErrorKind::Connection, "Connection reset by peer"),
       [](const Operation& op) { return std::string(op.transport) + "Connection reset by peer"; },
       ErrorKind::Connection},
      {"time-out", failure(ErrorKind::Timeout, "Operation timed out after 30000 milliseconds"),
       [](const Operation& op) { return std::string(op.transport) + "Operation timed out after 30000 milliseconds"; },
       ErrorKind::Timeout},
      {"untrusted certificate", failure(ErrorKind::Tls, "SSL certificate problem: unable to get local issuer"),
       [](const Operation& op) {
         return std::string(op.transport) + "SSL certificate problem: unable to get local issuer";
       },
       ErrorKind::Tls},
      {"HTML error page", status(502, "<html>\n  <body>Bad Gateway</body>\n</html>\n"),
       [](const Operation& op) {
         // The page arrives on several lines and is reported on one: each run of line breaks and
         // spaces becomes a single space, and the final line break is gone.
         return std::string(op.status_label) + " (HTTP 502): <html> <body>Bad Gateway</body> </html>";
       },
       ErrorKind::HttpStatus},
      {"empty error body", status(503),
       [](const Operation& op) { return std::string(op.status_label) + " (HTTP 503)"; }, ErrorKind::HttpStatus},
      {"JSON error record", status(404, "{\"errors\": [{\"code\": \"NOT_FOUND\"}]}"),
       [](const Operation& op) {
         return std::string(op.status_label) + R"( (HTTP 404): {"errors": [{"code": "NOT_FOUND"}]})";
       },
       ErrorKind::HttpStatus},
      {"long error body", status(500, long_body),
       [&](const Operation& op) { return format_http_error(op.status_label, 500, long_body); }, ErrorKind::HttpStatus},
      {"malformed JSON", ok(cut_short), [](const Operation& op) { return op.parse + op.parse_error(cut_short); },
       ErrorKind::Malformed},
      {"duplicated member", ok(duplicated), [](const Operation& op) { return op.parse + op.parse_error(duplicated); },
       ErrorKind::Malformed},
      {"not an object", ok("[]"), [](const Operation& op) { return op.parse + op.parse_error("[]"); },
       ErrorKind::Malformed},
  };
  // Five operations times ten failures make fifty cases, each with its own fake, so neither the
  // handler nor the recorded requests carry over from one case to the next.
  for (const Operation& operation : operations()) {
    for (const Failure& row : failures) {
      SCOPED_TRACE(std::string(operation.name) + ": " + row.name);
      auto http = FakeHttp::make();
      // A copy, because the failing answer is added to it and the operation's own list must stay
      // as it was for the next row.
      auto table = operation.before;
      table.emplace_back(operation.url, row.answer);
      http->answer(routes(table));
      NotaryClient client(endpoints(), http->factory(), 30s);

      const Status outcome = operation.run(client);
      // Has to stop the test here: error() is read next and needs a failed outcome.
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().text, row.expected(operation));
      EXPECT_EQ(outcome.error().kind, row.kind);
      ASSERT_FALSE(http->sent().empty());
      // For "log link" this proves that a failed first request keeps get_log from fetching the
      // log; for "log" it proves that the second request was reached.
      EXPECT_EQ(http->sent().back().url, operation.url) << "nothing is sent after the failed request";
    }
  }
}

TEST(NotaryClientTest, HealthCheckTextsAndAnswers) {
  struct Row {
    const char* name;
    Result<HttpResponse> answer;
    // A whole Result rather than a text, so that rows that succeed and rows that fail go through
    // the same comparison.
    Result<std::string> expected;
  };
  // The 204 row has no body and still counts as connected, so success does not depend on there
  // being JSON to read. An unreachable host gets the prefix "Network error: ", while a refused key
  // gets the label with its HTTP code and the body folded onto one line.
  const std::vector<Row> rows = {
      {"accepted", ok(R"({"data":[]})"), std::string("Connected successfully")},
      {"accepted without a body", status(204), std::string("Connected successfully")},
      {"refused key", status(401, "{\n  \"errors\": [ {\n    \"status\": \"401\" } ]\n}"),
       failure(Error{.kind = ErrorKind::HttpStatus,
                     .text = R"(Connection test failed (HTTP 401): { "errors": [ { "status": "401" } ] })",
                     .http_status = 401})},
      {"unreachable", failure(ErrorKind::Connection, "Could not resolve host: api.example"),
       failure(ErrorKind::Connection, "Network error: Could not resolve host: api.example")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto http = FakeHttp::make();
    // The table holds this one URL, so a health check sent to another address would get a 404 and
    // miss the expected text.
    http->answer(routes({{std::string(api) + "/apps?limit=1", row.answer}}));
    EXPECT_EQ(NotaryClient(endpoints(), http->factory(), 30s).health_check("tok"), row.expected);
    ASSERT_EQ(http->sent().size(), 1U);
    EXPECT_EQ(http->sent()[0].method, "GET");
    EXPECT_EQ(http->sent()[0].headers,
              (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer tok"}}));
  }
}

TEST(NotaryClientTest, RequestsCarryTheTokenAndTheRecordsTheServiceExpects) {
  auto http = FakeHttp::make();
  const std::string submissions = std::string(base) + "/submissions";
  http->answer(routes({
      {submissions, ok(history_body)},
      {submissions + "/sub-1", ok(status_body)},
      {submissions + "/sub-1/logs", ok(with_link(log_link))},
      {log_link, ok(log_body)},
  }));
  NotaryClient client(endpoints(), http->factory(), 30s);

  ASSERT_EQ(client.get_history("tok").value().at(0).name, "App.zip");
  ASSERT_EQ(client.get_status("tok", "sub-1").value(), SubmissionStatus::Accepted);
  ASSERT_EQ(client.get_log("tok", "sub-1").value().status_summary, "Ready for distribution");
  // The handler has to change before the submission: it posts to the URL that history was read
  // from, and routes would hand it the history body.
  http->answer([](const HttpRequest&) -> Result<HttpResponse> { return ok(submit_body); });
  ASSERT_EQ(client.submit_for_notarization("tok", "My App.zip", "abc").value().bucket, "b");

  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers bearer = {{"Authorization", "Bearer tok"}};
  const auto sent = http->sent();
  // Four calls make five requests, since get_log sends two. That puts the log link request at
  // index 3 and the submission at index 4.
  ASSERT_EQ(sent.size(), 5U);
  EXPECT_EQ(sent[0].url, submissions);
  EXPECT_EQ(sent[0].headers, bearer);
  EXPECT_EQ(sent[1].url, submissions + "/sub-1");
  EXPECT_EQ(sent[2].url, submissions + "/sub-1/logs");
  EXPECT_EQ(sent[2].headers, bearer);
  // The log link is pre-authorised: the token does not go along.
  EXPECT_EQ(sent[3].url, log_link);
  EXPECT_EQ(sent[3].headers, Headers{});
  EXPECT_EQ(sent[4].method, "POST");
  EXPECT_EQ(sent[4].url, submissions);
  EXPECT_EQ(sent[4].headers, (Headers{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}));
  // Compared as text, so the order of the members and the absence of spaces count too.
  EXPECT_EQ(sent[4].body, R"({"sha256":"abc","submissionName":"My App.zip"})");
  for (std::size_t index = 0; index < 4; ++index) EXPECT_EQ(sent[index].method, "GET");
}

// One notary client keeps one HTTP client for the service: every request of
// a command to it goes through that client, so the transport can keep its
// connection between them.
TEST(NotaryClientTest, OneClientServesEveryRequestWithTheConfiguredLimits) {
  auto http = FakeHttp::make();
  http->answer(every_read_answers());
  // A time limit unlike the 30 seconds used elsewhere, so a fixed value inside the client would
  // show up below.
  NotaryClient client(endpoints(), http->factory(), 1234ms);
  for (int poll = 0; poll < 3; ++poll) ASSERT_TRUE(client.get_status("tok", "sub-1"));
  ASSERT_TRUE(client.get_history("tok"));
  ASSERT_TRUE(client.get_log("tok", "sub-1"));
  ASSERT_TRUE(client.health_check("tok"));

  // The log link names another host and is fetched by a client of its own.
  const auto clients = http->clients();
  // The health check goes to the API host, yet it adds no third client: both bases are https here,
  // and it reuses the first one even though the log client was built in between.
  ASSERT_EQ(clients.size(), 2U);
  for (const auto& options : clients) {
    EXPECT_EQ(options.timeout, 1234ms);
    EXPECT_EQ(options.ca_file, "/etc/extra-ca.pem");
    EXPECT_EQ(options.allowed_schemes, Strings{"https"});
  }
  const auto sent = http->sent();
  ASSERT_EQ(sent.size(), 7U);
  // request.client is the position of the sending client in the list above. The seven requests are
  // three status polls, one history, two for the log and one health check; the log link alone
  // belongs to client 1.
  for (const auto& request : sent) EXPECT_EQ(request.client, request.url == log_link ? 1U : 0U) << request.url;
}

// A submission identifier is one path segment below /submissions/, whatever
// it holds: slashes, dot segments, a query or a fragment are sent encoded,
// so the bearer token never goes to another path of the service.
TEST(NotaryClientTest, SubmissionIdentifiersStayOnePathSegment) {
  const std::string submissions = std::string(base) + "/submissions/";
  // Dots are encoded when they are the entire identifier, as in "." and "..", but stay plain in
  // "..." or next to an encoded slash. A percent sign is encoded itself, so "%2e" becomes "%252e"
  // and does not reach the service as an encoded dot. Letters outside ASCII are encoded byte by
  // byte, which turns the two bytes C3 A9 into %C3%A9.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"2efe2717-52ef-43a5-96dc-0797e4ca1041", "2efe2717-52ef-43a5-96dc-0797e4ca1041"},
      {"../../../v1/apps?limit=1#", "..%2F..%2F..%2Fv1%2Fapps%3Flimit%3D1%23"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"a/b", "a%2Fb"},
      {"%2e%2E", "%252e%252E"},
      {"sp ace\\x", "sp%20ace%5Cx"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& [id, segment] : cases) {
    SCOPED_TRACE(id);
    auto http = FakeHttp::make();
    NotaryClient client(endpoints(), http->factory(), 30s);
    // Every request answers 404, as the service does for an unknown id.
    EXPECT_EQ(client.get_status("tok", id).error().text, "Status check failed (HTTP 404)");
    EXPECT_EQ(client.get_log("tok", id).error().text, "Log URL request failed (HTTP 404)");
    const auto sent = http->sent();
    // Two and not three: get_log gives up after the 404 for the link and has nothing further to
    // fetch.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].url, submissions + segment);
    EXPECT_EQ(sent[1].url, submissions + segment + "/logs");
  }
}

// Every answer is read up to a limit: a record's 32 MiB, a history's and a
// developer log's 64 MiB. An answer beyond it fails as a transport failure.
TEST(NotaryClientTest, EveryAnswerIsReadUpToItsLimit) {
  constexpr std::uint64_t mib = 1024 * 1024;
  auto http = FakeHttp::make();
  const std::string submissions = std::string(base) + "/submissions";
  http->answer(every_read_answers());
  NotaryClient client(endpoints(), http->factory(), 30s);
  ASSERT_TRUE(client.get_status("tok", "sub-1"));
  ASSERT_TRUE(client.get_history("tok"));
  ASSERT_TRUE(client.get_log("tok", "sub-1"));
  ASSERT_TRUE(client.health_check("tok"));
  // Expected to fail, because the table answers this POST with the history body. The request has
  // been recorded by then, and its limit is what the test needs.
  ASSERT_FALSE(client.submit_for_notarization("tok", "App.zip", "abc"));
  std::vector<std::pair<std::string, std::uint64_t>> limits;
  for (const auto& request : http->sent())
    limits.emplace_back(request.method + " " + request.url, request.answer_limit);
  // The list follows the order of the calls above. Six entries come from five calls, and the two
  // requests of get_log differ: 32 MiB for the link record, 64 MiB for the log.
  EXPECT_EQ(limits, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"GET " + submissions + "/sub-1", 32 * mib},
                        {"GET " + submissions, 64 * mib},
                        {"GET " + submissions + "/sub-1/logs", 32 * mib},
                        {std::string("GET ") + log_link, 64 * mib},
                        {"GET " + std::string(api) + "/apps?limit=1", 32 * mib},
                        {"POST " + submissions, 32 * mib},
                    }));

  // One byte more than a status answer may have: 32 * 1048576 + 1 = 33554433 spaces. They would
  // not parse as JSON either, so the transport prefix in the expected text shows that the size was
  // refused before any parsing.
  http->answer([](const HttpRequest&) -> Result<HttpResponse> { return ok(std::string(32 * mib + 1, ' ')); });
  EXPECT_EQ(client.get_status("tok", "sub-1").error().text,
            "Status request failed: the answer is larger than 32 MiB, the most that is read");
}

TEST(NotaryClientTest, AClientThatCannotBeBuiltFailsEveryOperation) {
  auto http = FakeHttp::make();
  // The refusal surfaces when an operation runs, not when the NotaryClient is constructed. It has
  // one text for all operations, without the prefix of the operation that hit it.
  http->refuse_clients("certificate authority file not found: /etc/extra-ca.pem");
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    NotaryClient client(endpoints(), http->factory(), 30s);
    EXPECT_EQ(operation.run(client).error().text,
              "Failed to create HTTP client: certificate authority file not found: /etc/extra-ca.pem");
  }
  EXPECT_EQ(NotaryClient(endpoints(), http->factory(), 30s).health_check("tok").error().text,
            "Failed to create HTTP client: certificate authority file not found: /etc/extra-ca.pem");
  // Holds for all the attempts above, because they share this one fake.
  EXPECT_TRUE(http->sent().empty());
}

// A log link is followed over https, or over the scheme of the configured
// service (plain http for a stand-in on loopback), and never over anything
// else: the transport is told so and refuses the rest before sending.
TEST(NotaryClientTest, LogLinksAreFollowedOnlyOverWebSchemesTheServiceAllows) {
  struct Row {
    const char* name;
    std::string notary_base;
    std::string link;
    // The schemes expected on the client that fetches the log, in this order, since the vectors
    // are compared element by element. They depend on the scheme of the notary base and not on the
    // link: an http base adds "http" to the "https" that is there in all rows.
    Strings allowed;
    bool fetched;
  };
  const std::vector<Row> rows = {
      {"https link", base, "https://logs.example/l", {"https"}, true},
      {"plain http link from an https service", base, "http://logs.example/l", {"https"}, false},
      {"file link", base, "file:///etc/passwd", {"https"}, false},
      {"ftp link", base, "ftp://127.0.0.1/log.json", {"https"}, false},
      {"http link from a loopback stand-in",
       "http://127.0.0.1:8080/notary/v2",
       "http://127.0.0.1:8080/l",
       {"http", "https"},
       true},
      {"https link from a loopback stand-in",
       "http://127.0.0.1:8080/notary/v2",
       "https://logs.example/l",
       {"http", "https"},
       true},
      {"file link from a loopback stand-in",
       "http://127.0.0.1:8080/notary/v2",
       "file:///etc/passwd",
       {"http", "https"},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto http = FakeHttp::make();
    // The link has a good answer in all rows, even the refused ones. A row that expects no fetch
    // can therefore not pass by way of a 404; it needs the refusal of the scheme.
    http->answer(
        routes({{row.notary_base + "/submissions/sub-1/logs", ok(with_link(row.link))}, {row.link, ok(log_body)}}));
    auto log = NotaryClient(endpoints(row.notary_base), http->factory(), 30s).get_log("tok", "sub-1");
    // The second client is built even for a link that is then refused, and also when the link
    // points at the service's own host. Asserting the count first keeps the index below within
    // range.
    ASSERT_EQ(http->clients().size(), 2U);
    EXPECT_EQ(http->clients()[1].allowed_schemes, row.allowed);
    if (row.fetched) {
      EXPECT_TRUE(log) << log.error();
    } else {
      ASSERT_FALSE(log);
      EXPECT_THAT(log.error().text, ::testing::StartsWith("Failed to fetch log: Protocol"));
    }
  }
}

// The other requests speak only the scheme of their own base URL.
TEST(NotaryClientTest, ServiceRequestsSpeakOnlyTheirBaseUrlsScheme) {
  auto http = FakeHttp::make();
  // One body answers both calls, whatever the URL. The health check accepts a status record
  // because it asks for no particular content on success.
  http->answer([](const HttpRequest&) -> Result<HttpResponse> { return ok(status_body); });
  Endpoints plain = endpoints("http://127.0.0.1:8080/notary/v2");
  NotaryClient client(plain, http->factory(), 30s);
  ASSERT_TRUE(client.get_status("tok", "sub-1"));
  ASSERT_TRUE(client.health_check("tok"));
  const auto clients = http->clients();
  ASSERT_EQ(clients.size(), 2U) << "the API is reached over another scheme than the stand-in";
  // Clients are listed in the order they were built: the status call comes first and makes the
  // http one, then the health check makes the https one for the API. Swapping the two calls would
  // swap these expectations.
  EXPECT_EQ(clients[0].allowed_schemes, Strings{"http"});
  EXPECT_EQ(clients[1].allowed_schemes, Strings{"https"});
}

}  // namespace
}  // namespace tollimerra::testing
