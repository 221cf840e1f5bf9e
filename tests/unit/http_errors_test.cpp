#include <gtest/gtest.h>

#include "services/http/http_errors.hpp"

namespace tollimerra {
namespace {

TEST(FormatHttpError, CollapsesWhiteSpaceReplacesControlsAndCutsAt240Bytes) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"  two\n\twords  ", "Submit failed (HTTP 401): two words"},
      {"", "Submit failed (HTTP 401)"},
      {" \r\n\t\xE2\x80\xA8 ", "Submit failed (HTTP 401)"},  // U+2028 is white space too
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c",
       "Submit failed (HTTP 401): a b c"},
      {std::string(240, 'x'), "Submit failed (HTTP 401): " + std::string(240, 'x')},
      {std::string(300, 'y'), "Submit failed (HTTP 401): " + std::string(240, 'y') + "..."},
      // Byte 240 falls inside the two-byte letter, which is dropped whole.
      {std::string(239, 'z') + e_acute + "tail", "Submit failed (HTTP 401): " + std::string(239, 'z') + "..."},
      {std::string(238, 'z') + e_acute + "tail",
       "Submit failed (HTTP 401): " + std::string(238, 'z') + e_acute + "..."},
      // Bytes that are not UTF-8 are shown as U+FFFD instead of breaking the text.
      {"bad \xFF byte", "Submit failed (HTTP 401): bad \xEF\xBF\xBD byte"},
      // Control characters (C0, DEL, C1) become U+FFFD, so no terminal
      // escape sequence reaches the screen.
      {"a\x1b[31mred\x07\x7f \xC2\x9B"
       "2J",
       "Submit failed (HTTP 401): a\xEF\xBF\xBD[31mred\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD"
       "2J"},
      {std::string(238, 'e') + "\x1b" + "tail", "Submit failed (HTTP 401): " + std::string(238, 'e') + "..."},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(format_http_error("Submit failed", 401, body), expected) << body;
  }
}

TEST(Schemes, OnlyHttpAndHttpsAreEverAllowed) {
  EXPECT_EQ(schemes_for_base_url("https://appstoreconnect.apple.com/notary/v2"), std::vector<std::string>{"https"});
  EXPECT_EQ(schemes_for_base_url("HTTP://127.0.0.1:8080/notary/v2"), std::vector<std::string>{"http"});
  EXPECT_EQ(schemes_for_base_url("file:///etc/passwd"), std::vector<std::string>{"https"});
  EXPECT_EQ(schemes_for_base_url("no scheme"), std::vector<std::string>{"https"});
}

}  // namespace
}  // namespace tollimerra
