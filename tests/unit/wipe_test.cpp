/*
 * Checks that wiping a string zeroes its memory in place, for a single string and for the strings
 * inside JSON trees.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/wipe.hpp"

namespace tollimerra {
namespace {

bool all_zero(const char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](char byte) { return byte == '\0'; });
}

TEST(Wipe, OverwritesTheWholeBufferIncludingWhatAnEarlierLongerValueLeft) {
  std::string text(200, 'k');
  text.resize(20);  // The tail of the allocation still holds key bytes.
  // Taken before the wipe, because the check must cover the old allocation up to its capacity and
  // not just the 20 characters in use.
  const char* buffer = text.data();
  const std::size_t reserved = text.capacity();
  wipe(text);
  EXPECT_TRUE(text.empty());
  // Must hold before the bytes are read: had the string moved, buffer would point to freed memory.
  ASSERT_EQ(text.data(), buffer);
  EXPECT_TRUE(all_zero(buffer, reserved));
}

TEST(Wipe, WipesEveryStringOfATreeAndLeavesTheRest) {
  nlohmann::json tree = {{"p8Content", std::string(100, 'p')},
                         {"list", {std::string(50, 'a'), 3, {{"deep", std::string(40, 'd')}}}}};
  const char* key = tree["p8Content"].get_ref<std::string&>().data();
  wipe_strings(tree);
  EXPECT_EQ(tree, (nlohmann::json{{"p8Content", ""}, {"list", {"", 3, {{"deep", ""}}}}}));
  EXPECT_TRUE(all_zero(key, 100));
  // The same for Json, whose keys keep their insertion order, b before a.
  Json ordered = {{"b", std::string(30, 'x')}, {"a", std::string(30, 'y')}};
  wipe_strings(ordered);
  EXPECT_EQ(ordered.dump(), R"({"b":"","a":""})");
}

}  // namespace
}  // namespace tollimerra
