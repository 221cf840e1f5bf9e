// The window's start-up as a child process: without a display it must say
// so on standard error and end with a failure status, never hang or crash;
// and when the window program itself cannot be started, `tollimerra` says
// why in the same way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_directory.hpp"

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

TEST(WindowStartTest, AWindowProgramThatCannotBeStartedIsReportedWithTheLoadersReason) {
  namespace fs = std::filesystem;
  // A copy of the command line in a folder of its own, beside which each
  // case leaves (or not) something in the window program's place.
  const std::string window_name = fs::path(TOLLIMERRA_WINDOW_EXECUTABLE).filename().string();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place_window_program;
    const char* reason;
  };
  const Case cases[] = {
      {"absent", [](const fs::path&) {}, "No such file or directory"},
      {"not executable",
       [](const fs::path& file) {
         fs::copy_file(TOLLIMERRA_WINDOW_EXECUTABLE, file);
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       },
       "Permission denied"},
      {"not a program",
       [](const fs::path& file) {
         testing::write_file(file, "neither a script nor an executable\n");
         fs::permissions(file, fs::perms::owner_all);
       },
       "Exec format error"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const testing::TempDirectory folder;
    const fs::path command_line = folder / "tollimerra";
    fs::copy_file(TOLLIMERRA_EXECUTABLE, command_line);
    const fs::path window_program = folder / window_name;
    test_case.place_window_program(window_program);

    const auto result = testing::run_child({command_line.string()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              "Failed to start the window: " + window_program.string() + ": " + test_case.reason + "\n");
    EXPECT_EQ(result.standard_output, "");
  }
}

// An installation keeps the window program in PREFIX/libexec/tollimerra;
// one beside the command line (the build folder's layout) comes first.
TEST(WindowStartTest, TheWindowProgramIsFoundBesideTheCommandLineOrInTheInstalledPlace) {
  namespace fs = std::filesystem;
  const std::string window_name = fs::path(TOLLIMERRA_WINDOW_EXECUTABLE).filename().string();
  struct Case {
    const char* name;
    bool beside_is_broken;
    const char* expected_error;
  };
  const Case cases[] = {
      {"installed only", false, "tollimerra: the window could not start: Cannot open a display"},
      {"a broken one beside wins", true, "Exec format error"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const testing::TempDirectory prefix;
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "libexec" / "tollimerra");
    const fs::path command_line = prefix / "bin" / "tollimerra";
    fs::copy_file(TOLLIMERRA_EXECUTABLE, command_line);
    fs::copy_file(TOLLIMERRA_WINDOW_EXECUTABLE, prefix / "libexec" / "tollimerra" / window_name);
    if (test_case.beside_is_broken) {
      testing::write_file(prefix / "bin" / window_name, "neither a script nor an executable\n");
      fs::permissions(prefix / "bin" / window_name, fs::perms::owner_all);
    }
    const auto result = testing::run_child({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", command_line.string()});
    EXPECT_NE(result.exit_status, 0);
    EXPECT_NE(result.standard_error.find(test_case.expected_error), std::string::npos) << result.standard_error;
  }
}

}  // namespace
}  // namespace tollimerra
