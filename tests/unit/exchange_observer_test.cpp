#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "cli/exchange_observer.hpp"

namespace tollimerra {
namespace {

using namespace std::chrono_literals;

class ScriptedClient final : public HttpClient {
 public:
  explicit ScriptedClient(std::deque<Result<HttpResponse>> answers) : answers_(std::move(answers)) {}
  Result<HttpResponse> send(const HttpRequest&) override {
    Result<HttpResponse> answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

 private:
  std::deque<Result<HttpResponse>> answers_;
};

// The text of a failure stays the notary client's; the fault beside it is
// the last exchange's, and a failure without an exchange is permanent.
TEST(ExchangeObserver, JudgesAFailureByTheLastExchange) {
  auto observer = std::make_shared<ExchangeObserver>([] { return std::chrono::system_clock::time_point{}; });
  auto client = observer->watch(std::make_unique<ScriptedClient>(std::deque<Result<HttpResponse>>{
      HttpResponse{.status = 200, .body = "{}", .headers = {}},
      HttpResponse{.status = 503, .body = "", .headers = {{"Retry-After", "7"}}},
      failure("Connection refused"),
      HttpResponse{.status = 401, .body = "", .headers = {}},
  }));

  EXPECT_EQ(client->send(HttpRequest{})->status, 200);
  Attempt<int> malformed = observer->judged(Result<int>(failure("Failed to parse status response: x")));
  EXPECT_EQ(malformed.error().text, "Failed to parse status response: x");
  EXPECT_EQ(malformed.error().fault.kind, FaultKind::Permanent);

  EXPECT_EQ(client->send(HttpRequest{})->status, 503);
  Attempt<int> busy = observer->judged(Result<int>(failure("Status check failed (HTTP 503)")));
  EXPECT_EQ(busy.error().fault.kind, FaultKind::Transient);
  EXPECT_EQ(busy.error().fault.retry_after, 7000ms);

  EXPECT_FALSE(client->send(HttpRequest{}).has_value());
  EXPECT_EQ(observer->last_fault().kind, FaultKind::Transient);
  observer->forget();
  Attempt<int> no_key = observer->judged(Result<int>(failure("No active credential.")));
  EXPECT_EQ(no_key.error().fault.kind, FaultKind::Permanent);

  EXPECT_EQ(client->send(HttpRequest{})->status, 401);
  EXPECT_EQ(observer->last_fault().kind, FaultKind::Permanent);
  EXPECT_EQ(observer->judged(Result<int>(5)).value(), 5);
}

}  // namespace
}  // namespace tollimerra
