/*
 * Checks the JSON reader that limits nesting and can refuse repeated members, mostly by comparing
 * its results with those of the nlohmann parser. The tests cover both ways of treating repeated
 * members, plain and ordered results, and the texts of errors, which have to stay short even for
 * huge input. The last test shows that strict_json applies the same nesting limit.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/bounded_json.hpp"
#include "core/outside_text.hpp"
#include "core/strict_json.hpp"

namespace tollimerra {
namespace {

using bounded_json::RepeatedMembers;

// Gives balanced empty arrays, for example "[[]]" for a depth of 2, so that depth is the only
// thing that can be wrong with the text.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BoundedJson, NestingUpToTheLimitIsReadAndBeyondItRefused) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // One object more than the limit allows, closed properly around the value 1: objects have to
  // count towards the depth just as arrays do.
  const std::string object_chain = [] {
    std::string text;
    for (std::size_t level = 0; level < bounded_json::nesting_limit + 1; ++level) text += R"({"a":)";
    text += "1";
    text += std::string(bounded_json::nesting_limit + 1, '}');
    return text;
  }();
  // The 10 MiB of opening brackets are never closed, yet the error must be about depth and not
  // syntax. The limit therefore has to act while the text is being read, before its end is
  // reached.
  for (const auto& [text, accepted] : std::vector<Case>{
           {nested_arrays(bounded_json::nesting_limit), true},
           {nested_arrays(bounded_json::nesting_limit + 1), false},
           {nested_arrays(100'000), false},
           {std::string(10 * 1024 * 1024, '['), false},
           {object_chain, false},
       }) {
    // The limit must hold whichever way repeated members are treated.
    for (auto repeated : {RepeatedMembers::KeepLast, RepeatedMembers::Refuse}) {
      auto parsed = bounded_json::parse(text, repeated);
      EXPECT_EQ(parsed.has_value(), accepted) << text.substr(0, 40);
      // Reads the error only if there is one; a wrongly accepted text has already been reported by
      // the line above.
      if (!accepted && !parsed) {
        EXPECT_EQ(parsed.error().text, bounded_json::too_deep_text);
      }
    }
  }
}

TEST(BoundedJson, RepeatedMembersAreRefusedOrTheLastKept) {
  struct Case {
    std::string text;
    std::optional<std::string> duplicate;  // the member named twice within one object
  };
  // A name counts as repeated only within one object: in the third text, "a" and "b" recur in
  // nested and neighbouring objects and are accepted. The empty name counts like any other, and so
  // an expected "" is not the same as nullopt.
  for (const auto& [text, duplicate] : std::vector<Case>{
           {R"({"a":1,"a":2})", "a"},
           {R"([{"x":1},{"x":2,"y":{"z":[],"z":null}}])", "z"},
           {R"({"a":{"b":1},"b":{"a":2},"c":[{"a":3},{"a":4}]})", std::nullopt},
           {R"({"":1,"":2})", ""},
       }) {
    auto refused = bounded_json::parse(text, RepeatedMembers::Refuse);
    if (!duplicate) {
      ASSERT_TRUE(refused.has_value()) << text << ": " << refused.error();
      EXPECT_EQ(*refused, nlohmann::json::parse(text));
    } else {
      ASSERT_FALSE(refused.has_value()) << text;
      EXPECT_EQ(refused.error().text, "duplicate member \"" + *duplicate + "\"");
    }
    auto kept = bounded_json::parse(text, RepeatedMembers::KeepLast);
    ASSERT_TRUE(kept.has_value()) << text;
    // The nlohmann parser also keeps the last value of a repeated member, so its result serves as
    // the reference.
    EXPECT_EQ(*kept, nlohmann::json::parse(text)) << text;
  }
}

TEST(BoundedJson, ReadsEveryKindOfValueAndKeepsOrderWhenAsked) {
  // 18446744073709551615 is the largest unsigned 64-bit value, so it must not pass through a
  // signed or floating-point type on the way.
  const std::string text = R"({"z":[null,true,false,-3,18446744073709551615,2.5,"t\u00e9"],"a":{},"m":[]})";
  auto plain = bounded_json::parse(text, RepeatedMembers::Refuse);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(*plain, nlohmann::json::parse(text));
  auto ordered = bounded_json::parse_ordered(text, RepeatedMembers::Refuse);
  ASSERT_TRUE(ordered.has_value()) << ordered.error();
  // Compared as text because the order of members shows there. The plain type sorts its members
  // and would put "a" first, whereas the ordered result must begin with "z" as the document does.
  EXPECT_EQ(ordered->dump(), Json::parse(text).dump());
  EXPECT_EQ(ordered->begin().key(), "z");
}

TEST(BoundedJson, SyntaxErrorsCarryTheReadersDescription) {
  // Covers empty input, text that breaks off, a trailing comma, a missing colon, a second value
  // after the first and a misspelt literal.
  for (const std::string text : {"", "{", "[1,]", "{\"a\" 1}", "1 2", "nul"}) {
    auto parsed = bounded_json::parse(text, RepeatedMembers::KeepLast);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_NE(parsed.error().text.find("parse error"), std::string::npos) << parsed.error().text;
  }
}

// The reader quotes the text it stopped at, and a repeated member names
// itself: both come from outside, so the error text is cut at 4 KiB and
// carries no control character.
TEST(BoundedJson, ErrorTextsQuotingTheDocumentStayShortAndPrintable) {
  const std::string long_name(1 << 20, 'n');
  auto repeated =
      bounded_json::parse(R"({")" + long_name + R"(":1,")" + long_name + R"(":2})", RepeatedMembers::Refuse);
  ASSERT_FALSE(repeated.has_value());
  // The words before the name, including the opening quote, take 18 characters, so limit - 18
  // characters of the name fit. The dots come on top of the limit, and the closing quote is cut
  // away.
  EXPECT_EQ(repeated.error().text, "duplicate member \"" + std::string(outside_text_limit - 18, 'n') + "...");

  auto escaped = bounded_json::parse(R"({"\u001b[2J":1,"\u001b[2J":2})", RepeatedMembers::Refuse);
  ASSERT_FALSE(escaped.has_value());
  // The escape character is replaced by U+FFFD, the three bytes EF BF BD, while the printable
  // "[2J" after it stays.
  EXPECT_EQ(escaped.error().text, "duplicate member \"\xEF\xBF\xBD[2J\"");

  // A string that never ends: the reader quotes all of it.
  auto unterminated = bounded_json::parse("[\"" + std::string(1 << 20, 's'), RepeatedMembers::KeepLast);
  ASSERT_FALSE(unterminated.has_value());
  EXPECT_NE(unterminated.error().text.find("parse error"), std::string::npos);
  // The three extra bytes are the dots that mark the cut.
  EXPECT_LE(unterminated.error().text.size(), outside_text_limit + 3);
  EXPECT_TRUE(unterminated.error().text.ends_with("sss...")) << unterminated.error().text.substr(0, 200);
}

// The object adds one level to the 1000 arrays, so this text stays too deep only while the limit
// is below 1001.
TEST(StrictJson, ServiceAnswersNestingBeyondTheLimitAreRefused) {
  auto parsed = strict_json::parse(R"({"data":)" + nested_arrays(1000) + "}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().text, bounded_json::too_deep_text);
}

}  // namespace
}  // namespace tollimerra
