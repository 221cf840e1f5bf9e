#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace tollimerra {
namespace {

TEST(Utf8Test, DecodingReplacesEachMaximalSubpartOfIllFormedInput) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\u00e9 \U0001F600"},
      {"a\x80"
       "b",
       "a\uFFFD"
       "b"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      // Overlong forms, surrogates and values past U+10FFFF are ill-formed at
      // their second byte, so every byte is replaced on its own.
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // A truncated sequence is one maximal subpart.
      {"\xE2\x82", "\uFFFD"},
      {"\xE2\x82"
       "A",
       "\uFFFD"
       "A"},
      {"\xF0\x9F\x98"
       "x",
       "\uFFFD"
       "x"},
      // The example of the Unicode Standard's substitution practice.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\uFFFD\uFFFD\uFFFD"
       "b\uFFFD"
       "c\uFFFD\uFFFD"
       "d"},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(decode_utf8_lossy(test.bytes), test.text) << testing::PrintToString(test.bytes);
  }
}

TEST(Utf8Test, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  1.2 (3)\n", "1.2 (3)"},
      {"\t\r\n\v\f", ""},
      {"", ""},
      {"\u00a0\u30001.0\u2029\u0085", "1.0"},
      {"\u1680\u2000\u200a\u2028\u202f\u205fx", "x"},
      {"inner  space", "inner  space"},
      // Zero-width space and the byte-order mark are not white space.
      {"\u200b1.0\ufeff", "\u200b1.0\ufeff"},
      {"\u00e9 ", "\u00e9"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(trim_unicode_whitespace(test.text), test.trimmed) << testing::PrintToString(test.text);
  }
}

}  // namespace
}  // namespace tollimerra
