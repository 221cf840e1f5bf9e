#include <gtest/gtest.h>

#include <set>

#include "shell/serve_access.hpp"

namespace tollimerra {
namespace {

const std::string token(64, 'a');
const std::string session = "tollimerra_session=" + token;

TEST(ServeAccessTest, DecidesByHostOriginAndToken) {
  ServeAccess access(token, 8123);
  struct Case {
    const char* name;
    AccessRequest request;
    AccessDecision decision;
  };
  const std::string other_token(64, 'b');
  const std::string short_token = token.substr(1);
  const std::string wrong_cookie = "tollimerra_session=" + other_token;
  const std::string cookies = "theme=dark; " + session + "; x=1";
  for (const auto& [name, request, decision] : std::vector<Case>{
           {"cookie", {.host = "127.0.0.1:8123", .cookies = session}, AccessDecision::Allow},
           {"cookie among others", {.host = "127.0.0.1:8123", .cookies = cookies}, AccessDecision::Allow},
           {"localhost", {.host = "LocalHost:8123", .cookies = session}, AccessDecision::Allow},
           {"header", {.host = "127.0.0.1:8123", .token_header = token}, AccessDecision::Allow},
           {"query", {.host = "127.0.0.1:8123", .token_query = token}, AccessDecision::AllowAndSetCookie},
           {"own origin",
            {.host = "127.0.0.1:8123", .origin = "http://127.0.0.1:8123", .cookies = session},
            AccessDecision::Allow},
           {"no token", {.host = "127.0.0.1:8123"}, AccessDecision::Forbidden},
           {"wrong cookie", {.host = "127.0.0.1:8123", .cookies = wrong_cookie}, AccessDecision::Forbidden},
           {"shorter token", {.host = "127.0.0.1:8123", .token_header = short_token}, AccessDecision::Forbidden},
           {"empty token", {.host = "127.0.0.1:8123", .token_query = ""}, AccessDecision::Forbidden},
           {"rebound name", {.host = "attacker.example:8123", .cookies = session}, AccessDecision::Forbidden},
           {"other port", {.host = "127.0.0.1:8124", .cookies = session}, AccessDecision::Forbidden},
           {"no port", {.host = "127.0.0.1", .cookies = session}, AccessDecision::Forbidden},
           {"no host", {.host = "", .token_header = token}, AccessDecision::Forbidden},
           {"other address", {.host = "0.0.0.0:8123", .token_header = token}, AccessDecision::Forbidden},
           {"foreign origin",
            {.host = "127.0.0.1:8123", .origin = "http://attacker.example", .cookies = session},
            AccessDecision::Forbidden},
           {"origin of the other loopback name",
            {.host = "127.0.0.1:8123", .origin = "http://localhost:8123", .cookies = session},
            AccessDecision::Forbidden},
           {"opaque origin",
            {.host = "127.0.0.1:8123", .origin = "null", .token_header = token},
            AccessDecision::Forbidden},
           {"https origin",
            {.host = "127.0.0.1:8123", .origin = "https://127.0.0.1:8123", .token_header = token},
            AccessDecision::Forbidden},
       }) {
    EXPECT_EQ(access.decide(request), decision) << name;
  }
}

TEST(ServeAccessTest, TheCookieIsHiddenFromScriptsAndOtherSites) {
  ServeAccess access(token, 1);
  EXPECT_EQ(access.session_cookie(), session + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(ServeAccessTest, TokensAreLongRandomAndDifferent) {
  std::set<std::string> seen;
  for (int round = 0; round < 16; ++round) {
    auto made = make_session_token();
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->size(), 64U);
    EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*made);
  }
  EXPECT_EQ(seen.size(), 16U);
}

TEST(ServeAccessTest, ReadsOneCookieOfAHeader) {
  EXPECT_EQ(cookie_value("a=1; b = 2 ;c=3", "b"), "2");
  EXPECT_EQ(cookie_value("ab=1; b=2", "b"), "2");
  EXPECT_EQ(cookie_value("a=1", "b"), std::nullopt);
  EXPECT_EQ(cookie_value("", "b"), std::nullopt);
}

}  // namespace
}  // namespace tollimerra
