/*
 * Checks that a path starting with a dash gets "./" in front, so that a program receiving it does
 * not take it for an option, while all other paths, the empty one included, stay unchanged.
 */
#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace tollimerra {
namespace {

TEST(SafePathArgumentTest, RelativePathsStartingWithADashGetADotSlash) {
  struct Case {
    std::string path;
    std::string argument;
  };
  const Case cases[] = {
      {"-rf", "./-rf"},
      {"--keepParent.app", "./--keepParent.app"},
      {"-dir/My App.app", "./-dir/My App.app"},
      {"/-absolute/x", "/-absolute/x"},
      {"./-already", "./-already"},
      {"dir/-inner", "dir/-inner"},
      {"My App.app", "My App.app"},
      {"", ""},
  };
  for (const auto& test : cases) EXPECT_EQ(safe_path_argument(test.path), test.argument) << test.path;
}

}  // namespace
}  // namespace tollimerra
