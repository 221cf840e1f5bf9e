/*
 * Drives a NotaryClient over real HTTP against a server on the loopback interface and checks the
 * values and error texts it returns. Each test registers its routes, starts the server, and only
 * then takes the URLs for the client through endpoints_for and client_of. The handlers capture
 * locals of the test by reference, so a test steers an answer or learns what was sent through
 * those shared variables. Transport failures, HTTP error statuses, unusable bodies and oversized
 * answers are provoked in turn, and each must come back as an error with its own wording.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "services/notary/notary_client.hpp"
#include "support/loopback_server.hpp"

namespace tollimerra {
namespace {

using testing::LoopbackServer;

// The default is the timeout the services use; tests that provoke a stall or an endless answer
// pass their own, because there the timeout decides which failure is seen.
NotaryClient client_of(Endpoints endpoints, std::chrono::milliseconds timeout = ServiceTimeouts{}.notary) {
  return NotaryClient(std::move(endpoints), make_http_client, timeout);
}

// The two prefixes must match the routes the tests register: submission calls go below /notary/v2,
// while the health check asks for /v1/apps.
Endpoints endpoints_for(const LoopbackServer& server) {
  Endpoints endpoints;
  endpoints.notary_base_url = server.url("/notary/v2");
  endpoints.api_base_url = server.url("/v1");
  return endpoints;
}

TEST(NotaryClientLoopback, HealthCheckMapsStatusAndTransportFailures) {
  LoopbackServer server;
  std::string seen_authorization;
  // The handler finishes before the client has its answer, so the test may read seen_authorization
  // after each call. The client adds the scheme itself: the token "good" arrives as "Bearer good".
  server.routes.Get("/v1/apps", [&](const httplib::Request& request, httplib::Response& response) {
    seen_authorization = request.get_header_value("Authorization");
    EXPECT_EQ(request.get_param_value("limit"), "1");
    if (seen_authorization == "Bearer good") {
      response.set_content(R"({"data":[]})", "application/json");
    } else {
      response.status = 401;
      // Line breaks and indentation are here on purpose: the expected text below shows each run of
      // whitespace in the body folded to one space, which keeps the message on one line.
      response.set_content("{\n  \"errors\": [ {\n    \"status\": \"401\" } ]\n}", "application/json");
    }
  });
  server.start();
  NotaryClient client = client_of(endpoints_for(server));

  EXPECT_EQ(client.health_check("good").value(), "Connected successfully");
  EXPECT_EQ(seen_authorization, "Bearer good");
  EXPECT_EQ(client.health_check("bad").error().text,
            R"(Connection test failed (HTTP 401): { "errors": [ { "status": "401" } ] })");

  // Only the API address matters to the health check, so the other one keeps its default. With
  // nothing listening on the port there is no HTTP status to report, and the failure takes the
  // "Network error: " form.
  Endpoints closed;
  closed.api_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/v1";
  auto refused = client_of(closed).health_check("good");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text.starts_with("Network error: ")) << refused.error();
}

TEST(NotaryClientLoopback, LogLinkIsFetchedWithoutTheTokenAndOnlyOverWebSchemes) {
  LoopbackServer server;
  std::string log_link;
  // Starts as true so that the later check passes only if the log handler really ran and stored
  // false. It is atomic because the server's thread writes it.
  std::atomic<bool> log_request_had_authorization{true};
  // The link is read when a request comes in, not when the route is registered. One route can
  // therefore hand out a different link for each call, and the link can hold the address of the
  // running server.
  server.routes.Get("/notary/v2/submissions/sub-1/logs", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"data":{"id":"sub-1","attributes":{"developerLogUrl":")" + log_link + R"("}}})",
                         "application/json");
  });
  server.routes.Get("/developer-log", [&](const httplib::Request& request, httplib::Response& response) {
    log_request_had_authorization = request.has_header("Authorization");
    response.set_content(R"({"status":"Accepted","statusSummary":"Ready for distribution","statusCode":0})",
                         "application/json");
  });
  server.start();
  NotaryClient client = client_of(endpoints_for(server));

  log_link = server.url("/developer-log?signature=abc");
  auto log = client.get_log("token", "sub-1");
  ASSERT_TRUE(log.has_value()) << log.error();
  EXPECT_EQ(log->status_summary, "Ready for distribution");
  EXPECT_FALSE(log_request_had_authorization);

  // get_log makes two requests: one for the submission's log link, then one to that link. The
  // first still succeeds here, so the error comes from the link itself, whose scheme is neither
  // http nor https.
  for (const char* link : {"file:///etc/passwd", "ftp://127.0.0.1/log.json"}) {
    log_link = link;
    auto refused = client.get_log("token", "sub-1");
    ASSERT_FALSE(refused.has_value()) << link;
    EXPECT_TRUE(refused.error().text.starts_with("Failed to fetch log: ")) << refused.error();
  }
}

TEST(NotaryClientLoopback, FailureTextsOfEachOperation) {
  LoopbackServer server;
  server.routes.Post("/notary/v2/submissions", [](const httplib::Request& request, httplib::Response& response) {
    EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
    // The body is compared as text, so key order and the absence of spaces count: sha256 comes
    // first although the name is the earlier argument of submit_for_notarization.
    EXPECT_EQ(request.body, R"({"sha256":"abc","submissionName":"My App.zip"})");
    response.status = 500;
    response.set_content("<html>\n<body>Internal</body>\n</html>", "text/html");
  });
  server.routes.Get("/notary/v2/submissions", [](const httplib::Request&, httplib::Response& response) {
    // This is valid JSON with status 200, so neither the status nor the syntax can cause the
    // failure; the shape of the entry does.
    response.set_content(R"({"data":[{"id":1}]})", "application/json");
  });
  // The body stays empty, and the expected text then ends right after "(HTTP 404)", without a
  // colon and an empty tail.
  server.routes.Get("/notary/v2/submissions/unknown",
                    [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  server.routes.Get("/notary/v2/submissions/slow", [](const httplib::Request&, httplib::Response& response) {
    // Five times the 300 ms the client is given below, so the client gives up well before this
    // answer is sent. Keep the sleep longer than that timeout when changing either.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content("{}", "application/json");
  });
  server.start();
  NotaryClient client = client_of(endpoints_for(server), std::chrono::milliseconds(300));

  EXPECT_EQ(client.submit_for_notarization("t", "My App.zip", "abc").error().text,
            "Submit failed (HTTP 500): <html> <body>Internal</body> </html>");
  auto history = client.get_history("t");
  ASSERT_FALSE(history.has_value());
  EXPECT_TRUE(history.error().text.starts_with("Failed to parse history response: ")) << history.error();
  EXPECT_EQ(client.get_status("t", "unknown").error().text, "Status check failed (HTTP 404)");
  auto stalled = client.get_status("t", "slow");
  ASSERT_FALSE(stalled.has_value());
  EXPECT_TRUE(stalled.error().text.starts_with("Status request failed: ")) << stalled.error();
  // The first letter is left out so that both "Timed out" and "timed out" match.
  EXPECT_NE(stalled.error().text.find("imed out"), std::string::npos) << stalled.error();
}

// A server that never stops answering costs no more than the limit: the
// transfer stops there with a clear text, for a body of unknown length and
// for one whose announced length is already too large.
TEST(NotaryClientLoopback, AnswersBeyondTheirLimitStopThere) {
  LoopbackServer server;
  // At 64 KiB a piece, 512 pieces reach the 32 MiB limit and 1024 reach 64 MiB.
  const std::string piece(64 * 1024, '[');
  const auto endless = [&](const httplib::Request&, httplib::Response& response) {
    // The provider never marks the body as done, so the answer ends only when write fails because
    // the client has gone.
    response.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());
    });
  };
  server.routes.Get("/notary/v2/submissions/endless", endless);
  server.routes.Get("/notary/v2/submissions", endless);
  server.routes.Get("/notary/v2/submissions/announced", [&](const httplib::Request&, httplib::Response& response) {
    // Announces 1 GiB, 32 times the limit for a status answer.
    response.set_content_provider(
        std::size_t{1} << 30, "application/json",
        [&](std::size_t, std::size_t, httplib::DataSink& sink) { return sink.write(piece.data(), piece.size()); });
  });
  server.start();
  // Generous on purpose: the size limit must end these transfers, not the clock.
  NotaryClient client = client_of(endpoints_for(server), std::chrono::seconds(60));

  EXPECT_EQ(client.get_status("t", "endless").error().text,
            "Status request failed: the answer is larger than 32 MiB, the most that is read");
  EXPECT_EQ(client.get_history("t").error().text,
            "History request failed: the answer is larger than 64 MiB, the most that is read");
  EXPECT_EQ(client.get_status("t", "announced").error().text,
            "Status request failed: the answer is larger than 32 MiB, the most that is read");
}

}  // namespace
}  // namespace tollimerra
