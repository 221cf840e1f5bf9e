/*
 * Checks how the ticket service client asks for tickets and how it judges the answers, without any
 * network. The first tests hand JSON bodies straight to the answer parser and compare the ticket
 * chosen or the error text. The later ones run a whole fetch through a fake HTTP client, which
 * notes each request and returns one prepared result. The notes live in the harness, since the
 * client is gone once the lookup ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/outside_text.hpp"
#include "services/stapling/ticket_service.hpp"
#include "support/stapling_fixtures.hpp"

namespace tollimerra::stapling {
namespace {

using testing::base64_text;
using testing::fake_ticket;

// The ticket travels as base64 text inside the field, so the parser has to decode it before it can
// judge whether it is a ticket.
Json ticket_record(const std::string& name, const std::string& ticket) {
  return {{"recordName", name}, {"fields", {{"signedTicket", {{"value", base64_text(ticket)}, {"type", "BYTES"}}}}}};
}

Json missing_record(const std::string& name, const std::string& reason) {
  return {{"recordName", name}, {"reason", reason}, {"serverErrorCode", "NOT_FOUND"}};
}

std::string answer(const std::vector<Json>& records) { return Json{{"records", records}}.dump(); }

// The order of the names asked for is a preference: the parser goes by it and not by the order in
// the answer, so the same file gets the same ticket however the service sorts its records.
TEST(TicketLookupAnswer, RecordsAreMatchedByNameInTheAskedOrder) {
  const std::vector<std::string> names{"2/2/aaaa", "2/2/bbbb"};
  // Answered in the other order: the first asked name with a ticket wins.
  auto both = ticket_from_lookup_answer(
      answer({ticket_record("2/2/bbbb", fake_ticket("b")), ticket_record("2/2/aaaa", fake_ticket("a"))}), names);
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->record_name, "2/2/aaaa");
  EXPECT_EQ(std::string(both->ticket.begin(), both->ticket.end()), fake_ticket("a"));

  // A record that reports a failure does not end the search; the next name asked for still gets
  // its turn.
  auto second = ticket_from_lookup_answer(
      answer({missing_record("2/2/aaaa", "Record not found"), ticket_record("2/2/bbbb", fake_ticket("b"))}), names);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->record_name, "2/2/bbbb");

  // A ticket for a name nobody asked for is not taken.
  auto stranger = ticket_from_lookup_answer(answer({ticket_record("2/2/cccc", fake_ticket("c"))}), {"2/2/aaaa"});
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().text, "no ticket for record 2/2/aaaa: not in the answer");
}

// Two kinds of failure are kept apart. A body that breaks the expected shape blames the service's
// answer as a whole, while bad base64 or decoded bytes that are no ticket name the record
// concerned. Where the service gives no reason, its error code takes that place.
TEST(TicketLookupAnswer, MissingAndMalformedAnswersSayWhy) {
  const std::vector<std::string> one{"2/2/aaaa"};
  struct Case {
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases{
      {answer({missing_record("2/2/aaaa", "Record not found")}), "no ticket for record 2/2/aaaa: Record not found"},
      {answer({{{"recordName", "2/2/aaaa"}, {"serverErrorCode", "ACCESS_DENIED"}}}),
       "no ticket for record 2/2/aaaa: ACCESS_DENIED"},
      {"not json", "malformed answer from the ticket service: "},
      {R"({"records":[],"records":[]})", "malformed answer from the ticket service: duplicate member \"records\""},
      {R"({"records":{}})", "malformed answer from the ticket service: "},
      {R"([])", "malformed answer from the ticket service: "},
      {R"({"records":[{"fields":{}}]})", "malformed answer from the ticket service: "},
      {R"({"records":[{"recordName":"2/2/aaaa","fields":{"signedTicket":{"value":7}}}]})",
       "malformed answer from the ticket service: "},
      {R"({"records":[{"recordName":"2/2/aaaa","fields":{"signedTicket":{"value":"not base64!"}}}]})",
       "malformed ticket for record 2/2/aaaa"},
      {answer({ticket_record("2/2/aaaa", "PK\x03\x04 not a ticket")}), "malformed ticket for record 2/2/aaaa"},
  };
  for (const auto& [body, error] : cases) {
    auto found = ticket_from_lookup_answer(body, one);
    ASSERT_FALSE(found) << body;
    // Only the beginning is compared, because some rows stop before the detail that follows the
    // colon.
    EXPECT_TRUE(found.error().text.starts_with(error)) << body << " -> " << found.error().text;
  }
  // When no name has a ticket, the error lists the reason for each name in the order asked, joined
  // by semicolons.
  auto two = ticket_from_lookup_answer(answer({missing_record("2/2/aaaa", "gone"), missing_record("2/2/bbbb", "too")}),
                                       {"2/2/aaaa", "2/2/bbbb"});
  EXPECT_EQ(two.error().text, "no ticket for record 2/2/aaaa: gone; no ticket for record 2/2/bbbb: too");

  // The service's reason is outside text: control characters replaced, cut at 4 KiB.
  auto hostile = ticket_from_lookup_answer(
      answer({missing_record("2/2/aaaa", "\x1b[2Jgone\n\tnow" + std::string(10'000, 'r'))}), one);
  // The 15 bytes before the run of r are 3 for the replacement character, 7 for "[2Jgone", 2 for
  // newline and tab, and 3 for "now". The limit thus counts bytes after replacement, and the dots
  // come on top of it.
  EXPECT_EQ(hostile.error().text, "no ticket for record 2/2/aaaa: \xEF\xBF\xBD[2Jgone\n\tnow" +
                                      std::string(outside_text_limit - 15, 'r') + "...");
}

TEST(Base64, StandardAlphabetWithPaddingOnly) {
  // RFC 4648 test vectors.
  const std::vector<std::pair<std::string, std::string>> vectors{{"", ""},
                                                                 {"Zg==", "f"},
                                                                 {"Zm8=", "fo"},
                                                                 {"Zm9v", "foo"},
                                                                 {"Zm9vYg==", "foob"},
                                                                 {"Zm9vYmE=", "fooba"},
                                                                 {"Zm9vYmFy", "foobar"},
                                                                 {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& [text, expected] : vectors) {
    auto bytes = decode_base64(text);
    ASSERT_TRUE(bytes) << text;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
  }
  // Refused in turn: missing padding, short padding, a single digit with padding, a trailing
  // newline, the URL-safe alphabet, and padding before the end in two places.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "-_-_", "Zg=a", "=Zg="})
    EXPECT_FALSE(decode_base64(bad)) << bad;
}

// Clients live only as long as one lookup; what they were sent outlives them here.
class RecordingClient final : public HttpClient {
 public:
  // Keeps a reference to the caller's list, which therefore has to outlive the client.
  RecordingClient(Result<HttpResponse> answer, std::vector<HttpRequest>& requests)
      : answer_(std::move(answer)), requests_(requests) {}
  Result<HttpResponse> send(const HttpRequest& request) override {
    requests_.push_back(request);
    return answer_;
  }

 private:
  Result<HttpResponse> answer_;
  std::vector<HttpRequest>& requests_;
};

struct Harness {
  std::vector<HttpClientOptions> options;
  std::vector<HttpRequest> requests;

  TicketService service(Result<HttpResponse> answer, const std::string& base) {
    // The factory captures the harness by address, so the harness must stay in place for as long
    // as the service is used. The answer is captured by copy, and every client made gets its own.
    return TicketService(
        [this, answer](const HttpClientOptions& given) -> Result<std::unique_ptr<HttpClient>> {
          options.push_back(given);
          return std::unique_ptr<HttpClient>(std::make_unique<RecordingClient>(answer, requests));
        },
        TicketServiceSettings{.base_url = base, .ca_file = "/tmp/ca.pem"});
  }
};

TEST(TicketService, OnePostWithTheNamesAndNoAuthorization) {
  Harness harness;
  const std::string body = answer({ticket_record("2/2/bbbb", fake_ticket("b"))});
  auto service = harness.service(HttpResponse{200, body}, "http://127.0.0.1:9/tickets");
  // Both names go out in a single request. The answer holds only the second, which is enough for
  // success.
  auto found = service.fetch({"2/2/aaaa", "2/2/bbbb"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->record_name, "2/2/bbbb");
  ASSERT_EQ(harness.requests.size(), 1U);
  const HttpRequest& request = harness.requests.front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://127.0.0.1:9/tickets/records/lookup");
  EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(request.body, R"({"records":[{"recordName":"2/2/aaaa"},{"recordName":"2/2/bbbb"}]})");
  // Its answer is a record like the notary's, read up to the same limit.
  EXPECT_EQ(request.answer_limit, default_answer_limit);
  ASSERT_EQ(harness.options.size(), 1U);
  EXPECT_EQ(harness.options[0].timeout, std::chrono::seconds(30));
  // The allowed schemes follow the base URL: plain http is permitted here only because the address
  // itself uses it.
  EXPECT_EQ(harness.options[0].allowed_schemes, std::vector<std::string>{"http"});
  EXPECT_EQ(harness.options[0].ca_file, "/tmp/ca.pem");
}

TEST(TicketService, TransportAndStatusFailuresKeepTheirText) {
  {
    Harness harness;
    auto service = harness.service(failure("Connection refused"), "https://tickets.example");
    EXPECT_EQ(service.fetch({"2/2/aaaa"}).error().text, "ticket service unreachable: Connection refused");
    EXPECT_EQ(harness.options[0].allowed_schemes, std::vector<std::string>{"https"});
  }
  {
    Harness harness;
    auto service = harness.service(HttpResponse{503, "  busy \n now \x1b[0m"}, "ftp://tickets.example");
    // The body is shown on one line: the ends are trimmed and " \n " shrinks to one space, unlike
    // the record reasons above, which keep their newline and tab. The escape character is replaced
    // in both.
    EXPECT_EQ(service.fetch({"2/2/aaaa"}).error().text, "ticket service answered (HTTP 503): busy now \xEF\xBF\xBD[0m");
    // A scheme other than http or https is never spoken.
    EXPECT_EQ(harness.options[0].allowed_schemes, std::vector<std::string>{"https"});
  }
}

}  // namespace
}  // namespace tollimerra::stapling
