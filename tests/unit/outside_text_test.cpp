#include <gtest/gtest.h>

#include "core/outside_text.hpp"

namespace tollimerra {
namespace {

TEST(OutsideText, ControlCharactersOtherThanLineFeedAndTabAreReplaced) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string replacement = "\xEF\xBF\xBD";
  for (const auto& [bytes, text] : std::vector<Case>{
           {"plain\ntext\twith breaks", "plain\ntext\twith breaks"},
           {"\x1b]0;owned\x07\x1b[2J", replacement + "]0;owned" + replacement + replacement + "[2J"},
           {"cr\rbs\bdel\x7f", "cr" + replacement + "bs" + replacement + "del" + replacement},
           {"c1 \xc2\x9b"
            "31m",
            "c1 " + replacement + "31m"},
           {std::string("nul\0end", 7), "nul" + replacement + "end"},
           {"bad \xff utf-8", "bad " + replacement + " utf-8"},
           {"\u00e9\U0001F511 kept", "\u00e9\U0001F511 kept"},
       }) {
    EXPECT_EQ(outside_text(bytes), text);
  }
}

TEST(OutsideText, LongTextIsCutOnACharacterBoundary) {
  const std::string megabyte(1024 * 1024, 'x');
  const std::string cut = outside_text(megabyte);
  EXPECT_EQ(cut, std::string(outside_text_limit, 'x') + "...");

  // A three-byte character straddles the limit: it goes whole.
  const std::string straddling = std::string(outside_text_limit - 1, 'a') + "\u20ac" + "tail";
  EXPECT_EQ(outside_text(straddling), std::string(outside_text_limit - 1, 'a') + "...");
  EXPECT_EQ(outside_text(std::string(outside_text_limit, 'b')), std::string(outside_text_limit, 'b'));
}

}  // namespace
}  // namespace tollimerra
