/*
 * Checks who may use the local server: a request is judged by its Host, its Origin if it has one,
 * and its token header, once as a page file and once as the command interface. Host and Origin
 * apply to both, while the token matters to the command interface alone. The second test checks
 * the form and the variety of the tokens made for a session.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/serve_access.hpp"

namespace tollimerra {
namespace {

const std::string token(64, 'a');

TEST(ServeAccessTest, DecidesByHostOriginAndTokenHeader) {
  ServeAccess access(token, 8123);
  struct Case {
    const char* name;
    AccessRequest request;
    AccessDecision page_file;
    AccessDecision command_interface;
  };
  const auto allow = AccessDecision::Allow;
  const auto forbid = AccessDecision::Forbidden;
  const std::string other_token(64, 'b');
  // The last 63 of the 64 characters. As they are all equal, this is also a prefix of the token,
  // so a comparison that stopped at the shorter length would accept it.
  const std::string short_token = token.substr(1);
  for (const auto& [name, request, page_file, command_interface] : std::vector<Case>{
           {"header", {.host = "127.0.0.1:8123", .token_header = token}, allow, allow},
           {"localhost", {.host = "LocalHost:8123", .token_header = token}, allow, allow},
           {"own origin",
            {.host = "127.0.0.1:8123", .origin = "http://127.0.0.1:8123", .token_header = token},
            allow,
            allow},
           // The page's files are served without the token: the page reads it
           // from the printed address and keeps it.
           {"no token", {.host = "127.0.0.1:8123"}, allow, forbid},
           {"wrong token", {.host = "127.0.0.1:8123", .token_header = other_token}, allow, forbid},
           {"shorter token", {.host = "127.0.0.1:8123", .token_header = short_token}, allow, forbid},
           {"empty token", {.host = "127.0.0.1:8123", .token_header = ""}, allow, forbid},
           {"rebound name", {.host = "attacker.example:8123", .token_header = token}, forbid, forbid},
           {"other port", {.host = "127.0.0.1:8124", .token_header = token}, forbid, forbid},
           {"no port", {.host = "127.0.0.1", .token_header = token}, forbid, forbid},
           {"no host", {.host = "", .token_header = token}, forbid, forbid},
           {"other address", {.host = "0.0.0.0:8123", .token_header = token}, forbid, forbid},
           {"foreign origin",
            {.host = "127.0.0.1:8123", .origin = "http://attacker.example", .token_header = token},
            forbid,
            forbid},
           {"origin of the other loopback name",
            {.host = "127.0.0.1:8123", .origin = "http://localhost:8123", .token_header = token},
            forbid,
            forbid},
           {"opaque origin", {.host = "127.0.0.1:8123", .origin = "null", .token_header = token}, forbid, forbid},
           {"https origin",
            {.host = "127.0.0.1:8123", .origin = "https://127.0.0.1:8123", .token_header = token},
            forbid,
            forbid},
       }) {
    EXPECT_EQ(access.decide(request, Resource::PageFile), page_file) << name;
    EXPECT_EQ(access.decide(request, Resource::CommandInterface), command_interface) << name;
  }
}

TEST(ServeAccessTest, TokensAreLongRandomAndDifferent) {
  std::set<std::string> seen;
  for (int round = 0; round < 16; ++round) {
    auto made = make_session_token();
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->size(), 64U);
    // 64 lower-case hex digits have room for 256 bits, so a repeat within 16 rounds would mean
    // that the source is not random.
    EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*made);
  }
  EXPECT_EQ(seen.size(), 16U);
}

}  // namespace
}  // namespace tollimerra
