// The window's start-up as a child process: without a display it must say
// so on standard error and end with a failure status, never hang or crash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tollimerra {
namespace {

TEST(WindowStartTest, WithoutADisplayTheFailureIsReportedAndTheStatusIsNonZero) {
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + TOLLIMERRA_EXECUTABLE + "' 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), child) != nullptr) output += chunk.data();
  const int status = pclose(child);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_NE(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("tollimerra: the window could not start: Cannot open a display"), std::string::npos) << output;
}

}  // namespace
}  // namespace tollimerra
