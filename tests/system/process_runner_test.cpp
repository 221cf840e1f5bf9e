/*
 * Checks both directions of a tool run: arguments, input and environment going in, and two
 * separate streams with an exit code or a signal coming out. Tests write scripts into bin_ with
 * tool(), then start them through run or look them up through find. A tool that ran and failed
 * still gives a result; only a program that could not be started gives an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_directory.hpp"

// The runner that starts the signing and stapling tools, with small shell
// scripts in a private folder as the tools.
namespace tollimerra {
namespace {

using testing::TempDirectory;
using testing::write_file;
using Strings = std::vector<std::string>;

class ProcessRunnerTest : public ::testing::Test {
 protected:
  TempDirectory bin_;
  // bin_ must be declared first, as its path is used here. The leading folder does not exist, so
  // every lookup also shows that such an entry is passed over.
  std::unique_ptr<ProcessRunner> runner_ = make_process_runner("/nonexistent:" + bin_.path().string());

  // The mode is set after writing, so a test can ask for a file that exists but may not be run.
  void tool(const std::string& name, const std::string& body,
            std::filesystem::perms mode = std::filesystem::perms::owner_all) {
    write_file(bin_ / name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(bin_ / name, mode);
  }
};

TEST_F(ProcessRunnerTest, ArgumentsArriveUnchangedAndBothStreamsAreCapturedApart) {
  tool("echo-args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\nprintf 'oops\\377' >&2\nexit 3\n");
  // The empty string must arrive as "[]" rather than vanish, and $HOME and * must arrive
  // unexpanded, which shows that no shell reads the command line.
  const Strings arguments{"with space", "", "$HOME", "*", "quote\"s", "-v", "line\nbreak"};
  auto output = runner_->run("echo-args", arguments);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit_code, 3);
  EXPECT_FALSE(output->signal);
  EXPECT_FALSE(output->succeeded());
  EXPECT_EQ(output->standard_output, "[with space][][$HOME][*][quote\"s][-v][line\nbreak]");
  // The byte 0xFF cannot occur in UTF-8. The raw stream keeps it, while the text form replaces it
  // with U+FFFD.
  EXPECT_EQ(output->standard_error, "oops\xff");
  EXPECT_EQ(output->standard_error_text(), "oops\uFFFD");
}

TEST_F(ProcessRunnerTest, ToolsGetNoInputTheEnvironmentAndDefaultSignals) {
  // cat returns only at the end of its input, so a runner that left the input open could hang
  // here. Nothing before the bar means nothing was read.
  tool("reader", "input=$(cat)\nprintf '%s|%s' \"$input\" \"$HOME\"\n");
  auto read = runner_->run("reader", {});
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->succeeded());
  const char* home = std::getenv("HOME");
  EXPECT_EQ(read->standard_output, "|" + std::string(home != nullptr ? home : ""));

  tool("killed", "printf 'partial'\nkill -9 $$\n");
  auto killed = runner_->run("killed", {});
  ASSERT_TRUE(killed) << killed.error();
  // A tool ended by a signal has no exit code, and what it printed before is kept.
  EXPECT_FALSE(killed->exit_code);
  EXPECT_EQ(killed->signal, 9);
  EXPECT_FALSE(killed->succeeded());
  EXPECT_EQ(killed->standard_output, "partial");
}

TEST_F(ProcessRunnerTest, LargeOutputOnBothStreamsDoesNotBlockTheTool) {
  // Far beyond a pipe's buffer on each stream, written alternately.
  tool("chatty",
       "i=0\nwhile [ $i -lt 64 ]; do head -c 32768 /dev/zero; head -c 32768 /dev/zero >&2; i=$((i+1)); done\n");
  auto output = runner_->run("chatty", {});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit_code, 0);
  // 64 rounds of 32 KiB make 2 MiB on each stream.
  EXPECT_EQ(output->standard_output.size(), 64U * 32768U);
  EXPECT_EQ(output->standard_error.size(), 64U * 32768U);
}

TEST_F(ProcessRunnerTest, ProgramsAreLookedUpInTheGivenSearchPathOnly) {
  tool("present", "printf found\n");
  tool("not-executable", "exit 0\n", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directory(bin_ / "a-directory");

  EXPECT_EQ(runner_->find("present"), bin_ / "present");
  EXPECT_EQ(runner_->run("present", {}).value().standard_output, "found");
  // A name with a slash is taken as a path, without a search.
  auto direct = runner_->run((bin_ / "present").string(), {});
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->standard_output, "found");

  // sh is on the system's PATH, but not on this runner's.
  for (std::string name : {"sh", "missing", "a-directory", ""}) {
    EXPECT_FALSE(runner_->find(name)) << name;
    auto run = runner_->run(name, {});
    ASSERT_FALSE(run) << name;
    // The directory is found in the search path but cannot be executed, hence the different text;
    // the empty name counts as not found.
    EXPECT_EQ(run.error(), name == "a-directory" ? "Permission denied" : "No such file or directory") << name;
  }
  // Not even root may run a file without any execute bit.
  EXPECT_FALSE(runner_->find("not-executable"));
  EXPECT_EQ(runner_->run("not-executable", {}).error(), "Permission denied");
}

}  // namespace
}  // namespace tollimerra
