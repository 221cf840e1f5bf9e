/*
 * Drives ServeRouter with requests built in memory, without a socket. A request passes the access
 * check first and then goes to a registered command, the reveal callback, the event stream or the
 * embedded page; the answer is a status, a content type, headers and either a body or a stream
 * function. The fixture wires real registry, access and broadcast objects to two small commands
 * and a callback that records its paths. The tests can therefore tell a refused request, which
 * must leave no trace, from one that ran and failed.
 */
#include <gtest/gtest.h>

#include <array>

#include "shell/serve_router.hpp"

namespace tollimerra {
namespace {

// Six bytes without a terminating NUL, so the served length has to come from the array's size. The
// body expected later is exactly "<h1>T<".
constexpr std::array<unsigned char, 6> document_bytes{'<', 'h', '1', '>', 'T', '<'};
const std::array<EmbeddedAsset, 1> bundle{{{"/index.html", document_bytes}}};
const std::string token(64, 'c');
const std::string host = "127.0.0.1:9000";

// The order of the members matters: the registry uses the runner, and the router uses the
// registry, the access check, the list of revealed paths and the broadcast. Built in this order
// and destroyed in reverse, each is there for as long as something uses it.
class ServeRouterTest : public ::testing::Test {
 protected:
  ThreadPerTaskRunner runner_;
  CommandRegistry registry_{
      {
          Command{"echo",
                  {{"keyId", ArgumentType::String}},
                  [](const Arguments& arguments) -> Result<Json> { return Json::array({arguments.string("keyId")}); }},
          Command{"fails",
                  {},
                  [](const Arguments&) -> Result<Json> { return failure("Credential not found: \u00fc \U0001F511"); }},
      },
      runner_};
  ServeAccess access_{token, 9000};
  std::vector<std::string> revealed_;
  std::shared_ptr<ProgressBroadcast> events_ = std::make_shared<ProgressBroadcast>();
  // The callback notes the path before it decides, so the list also shows the calls that failed. A
  // path missing from it never got past the router.
  ServeRouter router_{registry_, access_, bundle,
                      [this](const std::string& path) -> Status {
                        revealed_.push_back(path);
                        if (path == "/missing") return failure("Cannot reveal /missing: no such file or folder");
                        return {};
                      },
                      events_};

  // Carries a valid Host and token by default. Tests of the access check replace the whole header
  // list afterwards.
  static WebRequest request(std::string method, std::string path, std::string body = {}) {
    return WebRequest{.method = std::move(method),
                      .path = std::move(path),
                      .headers = {{"Host", host}, {"X-Tollimerra-Token", token}},
                      .body = std::move(body)};
  }

  // Returns the first header with exactly this spelling. A missing header gives nullopt, which
  // differs from one that is present but empty.
  static std::optional<std::string> header(const WebResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

TEST_F(ServeRouterTest, InvokeAnswersResultsAndTellsFailureKindsApart) {
  struct Case {
    std::string body;
    int status;
    std::string answer;
    std::string content_type;
  };
  const std::string json = "application/json";
  const std::string text = "text/plain; charset=utf-8";
  for (const auto& [body, status, answer, content_type] : std::vector<Case>{
           {R"({"command":"echo","args":{"keyId":"K\u00e9"}})", 200, "[\"K\u00e9\"]", json},
           {R"({"command":"fails"})", 422, "Credential not found: \u00fc \U0001F511", text},
           {R"({"command":"echo","args":{}})", 400, "invalid args for command echo: missing key keyId", text},
           {R"({"command":"echo","args":[1]})", 400,
            "invalid args for command echo: the arguments must be a JSON object", text},
           {R"({"command":"Echo"})", 404, "command Echo not found", text},
           {R"({"args":{}})", 400, "The request must name the command as a string", text},
           {"[]", 400, "The request body must be one JSON object", text},
           {"{", 400, "The request body must be one JSON object", text},
           {R"({"command":"echo","args":{"keyId":"/etc/passwd\u0000.zip"}})", 400,
            "invalid args for command echo: key keyId must not contain a NUL character", text},
           // A small body that nests deeply must not take the server down.
           {R"({"command":"echo","args":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", 400,
            "The request body: the JSON text nests deeper than 256 levels", text},
       }) {
    WebResponse response = router_.handle(request("POST", "/api/invoke", body));
    EXPECT_EQ(response.status, status) << body;
    EXPECT_EQ(response.body, answer) << body;
    EXPECT_EQ(response.content_type, content_type) << body;
  }
}

TEST_F(ServeRouterTest, RefusesRequestsWithoutTheTokenOrFromElsewhere) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int page_status;
  };
  // The same headers are tried on a command and on the page. Without a token header the page is
  // still served, but a wrong Host or Origin closes both.
  for (const auto& [name, headers, page_status] : std::vector<Case>{
           {"no token", {{"Host", host}}, 200},
           // The token of an earlier design, as a cookie, opens nothing.
           {"cookie", {{"Host", host}, {"Cookie", "tollimerra_session=" + token}}, 200},
           {"wrong host", {{"Host", "evil.example:9000"}, {"X-Tollimerra-Token", token}}, 403},
           {"wrong origin", {{"Host", host}, {"Origin", "http://evil.example"}, {"X-Tollimerra-Token", token}}, 403},
       }) {
    WebRequest refused = request("POST", "/api/invoke", R"({"command":"echo","args":{"keyId":"x"}})");
    refused.headers = headers;
    WebResponse response = router_.handle(refused);
    EXPECT_EQ(response.status, 403) << name;
    // "x" is the argument sent, which the echo command would have returned. The refusal text must
    // therefore not contain this letter either, or the check fails for the wrong reason.
    EXPECT_EQ(response.body.find("x"), std::string::npos) << name;
    WebRequest page = request("GET", "/", "");
    page.headers = headers;
    EXPECT_EQ(router_.handle(page).status, page_status) << name;
  }
  WebRequest reveal = request("POST", "/api/reveal", R"({"path":"/x"})");
  reveal.headers = {{"Host", host}};
  EXPECT_EQ(router_.handle(reveal).status, 403);
  EXPECT_TRUE(revealed_.empty());
  // The token in the address opens nothing either: addresses end up in
  // histories and logs.
  for (WebRequest in_address : {request("POST", "/api/invoke", R"({"command":"echo","args":{"keyId":"x"}})"),
                                request("POST", "/api/reveal", R"({"path":"/x"})"), request("GET", "/api/events")}) {
    // Leaves the Host as the one header, so that the token in the query is the only one the
    // request carries.
    in_address.headers = {{"Host", host}};
    in_address.query = {{"token", token}};
    const WebResponse response = router_.handle(in_address);
    EXPECT_EQ(response.status, 403) << in_address.path;
    EXPECT_FALSE(response.stream) << in_address.path;
  }
  EXPECT_TRUE(revealed_.empty());
}

TEST_F(ServeRouterTest, NoAnswerSetsACookie) {
  WebRequest first{.method = "GET", .path = "/", .headers = {{"Host", host}}, .query = {{"token", token}}};
  // The first request has the token in its address, the other two in the header; a page opened
  // from the printed address must not turn its token into a cookie.
  for (const WebRequest& sent : {first, request("GET", "/history"),
                                 request("POST", "/api/invoke", R"({"command":"echo","args":{"keyId":"x"}})")}) {
    WebResponse response = router_.handle(sent);
    EXPECT_EQ(response.status, 200) << sent.path;
    EXPECT_EQ(header(response, "Set-Cookie"), std::nullopt) << sent.path;
  }
}

TEST_F(ServeRouterTest, ServesTheDocumentForRoutesWithItsPolicy) {
  // "/settings" is not in the bundle: it is a route of the page, so the document is served and the
  // page sorts it out. A missing file under /assets is a 404 instead, since a script request
  // answered with HTML would fail in a far more confusing way.
  WebResponse response = router_.handle(request("GET", "/settings"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "<h1>T<");
  EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(header(response, "Content-Security-Policy").has_value());
  EXPECT_NE(header(response, "Content-Security-Policy")->find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(router_.handle(request("GET", "/assets/gone.js")).status, 404);
  EXPECT_EQ(router_.handle(request("DELETE", "/")).status, 405);
  EXPECT_EQ(router_.handle(request("POST", "/api/other", "{}")).status, 404);
}

TEST_F(ServeRouterTest, RevealRunsAndPassesItsFailureTextOn) {
  EXPECT_EQ(router_.handle(request("POST", "/api/reveal", R"({"path":"/home/dev/App.app"})")).body, "null");
  WebResponse missing = router_.handle(request("POST", "/api/reveal", R"({"path":"/missing"})"));
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body, "Cannot reveal /missing: no such file or folder");
  // A path of the wrong type or with a NUL is turned away before the callback runs, which is why
  // the list below holds just the two earlier paths, the failed one among them.
  EXPECT_EQ(router_.handle(request("POST", "/api/reveal", R"({"path":1})")).status, 400);
  EXPECT_EQ(router_.handle(request("POST", "/api/reveal", R"({"path":"/home/dev\u0000/App.app"})")).status, 400);
  EXPECT_EQ(revealed_, (std::vector<std::string>{"/home/dev/App.app", "/missing"}));
}

// The event stream takes the token, Host and Origin checks of the command
// routes (a page file would not need the token), and carries
// each event published while the page listens, in order, as one "data:" line.
TEST_F(ServeRouterTest, EventStreamCarriesProgressEventsBehindTheSameGuard) {
  for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"Host", host}},
           {{"Host", "evil.example:9000"}, {"X-Tollimerra-Token", token}},
           {{"Host", host}, {"Origin", "http://evil.example"}, {"X-Tollimerra-Token", token}},
       }) {
    WebRequest refused = request("GET", "/api/events");
    refused.headers = headers;
    const WebResponse response = router_.handle(refused);
    EXPECT_EQ(response.status, 403);
    // A refusal must not carry a stream function, or a server that starts streaming whenever there
    // is one would send events to a refused caller.
    EXPECT_FALSE(response.stream);
  }

  const WebResponse response = router_.handle(request("GET", "/api/events"));
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/event-stream");
  ASSERT_TRUE(response.stream);
  // Published after the answer was made but before the stream is read: kept for it.
  events_->publish(SubmissionProgress{
      .file_path = "/w/App.zip", .phase = SubmissionPhase::Uploading, .bytes_done = 50, .bytes_total = 100});
  events_->publish(WorkflowStepProgress{.file_path = "/w/App.app",
                                        .preset = "quick",
                                        .step = "Notarize",
                                        .state = StepState::Started,
                                        .status = "running",
                                        .duration_ms = 0,
                                        .error = std::nullopt});
  std::vector<std::string> written;
  // The callback gets one chunk at a time and answers whether it wants more. It returns false on
  // the third, which ends the stream; the test depends on this to get its control back.
  response.stream([&](std::string_view text) {
    written.emplace_back(text);
    return written.size() < 3;
  });
  // The first chunk starts with a colon, which makes it a comment in the event-stream format that
  // clients ignore. The blank line after each "data:" line ends that event. For a step that has
  // just started, the status, the duration and the absent error are left out of the JSON, although
  // the published struct has them.
  EXPECT_EQ(written, (std::vector<std::string>{
                         ": listening\n\n",
                         "data: {\"kind\":\"submission\",\"file_path\":\"/w/App.zip\",\"phase\":\"uploading\","
                         "\"bytes_done\":50,\"bytes_total\":100}\n\n",
                         "data: {\"kind\":\"workflow\",\"file_path\":\"/w/App.app\",\"preset\":\"quick\","
                         "\"step\":\"Notarize\",\"state\":\"started\"}\n\n",
                     }));
}

}  // namespace
}  // namespace tollimerra
