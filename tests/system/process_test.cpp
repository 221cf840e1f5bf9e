/*
 * Runs scripts as real child processes and checks results, start failures, lookup, inheritance,
 * large output and use from several threads. Most tests go through run_script, which writes a
 * script named "tool" into bin_ and runs it at once, so each call replaces the script of the one
 * before. A tool that started yields a ProcessOutput whatever its end, and one that could not
 * start yields the system's error text. One test redirects this process's own standard input,
 * which is shared by the whole process and must be put back before its checks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <thread>

#include "platform/process.hpp"
#include "support/scripts.hpp"

namespace tollimerra {
namespace {

using testing::TempDirectory;
using testing::write_file;
using testing::write_script;

// The tools are looked up only in a directory of the test's own, so that
// nothing depends on (or changes) this process's PATH.
class ProcessRunnerTest : public ::testing::Test {
 protected:
  TempDirectory bin_;
  // Built from bin_, which therefore has to stay declared above it.
  std::unique_ptr<ProcessRunner> runner_ = make_process_runner(bin_.path().string());

  Result<ProcessOutput> run_script(std::string_view body, const std::vector<std::string>& arguments = {}) {
    write_script(bin_.path(), "tool", body);
    return runner_->run("tool", arguments);
  }
};

TEST_F(ProcessRunnerTest, ReportsExitStatusSignalAndBothStreams) {
  auto quiet = run_script("exit 0\n");
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_TRUE(quiet->succeeded());
  EXPECT_EQ(quiet->exit_code, 0);
  EXPECT_EQ(quiet->standard_output, "");

  auto failing = run_script("echo out; echo err >&2; exit 3\n");
  ASSERT_TRUE(failing) << failing.error();
  EXPECT_FALSE(failing->succeeded());
  EXPECT_EQ(failing->exit_code, 3);
  EXPECT_EQ(failing->signal, std::nullopt);
  EXPECT_EQ(failing->standard_output, "out\n");
  EXPECT_EQ(failing->standard_error, "err\n");

  // Exit code and signal exclude each other: after a signal the code is empty, while after "exit
  // 3" above the signal is. Output written before the end is kept in both cases.
  auto killed = run_script("echo before; kill -TERM $$\n");
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_FALSE(killed->succeeded());
  EXPECT_EQ(killed->exit_code, std::nullopt);
  EXPECT_EQ(killed->signal, SIGTERM);
  EXPECT_EQ(killed->standard_output, "before\n");
}

TEST_F(ProcessRunnerTest, FailureToStartIsAnErrorWithTheSystemsText) {
  write_file(bin_ / "not-executable", "#!/bin/sh\nexit 0\n");
  // Written as a script first to get the execute bit, then overwritten with bytes that are neither
  // a "#!" line nor a known program format. Without that bit the error would be "Permission
  // denied" instead.
  write_script(bin_.path(), "garbage", "");
  write_file(bin_ / "garbage", "\x7f\x01\x02\x03 not a program");
  std::filesystem::create_directory(bin_ / "folder");
  struct Case {
    std::string program;
    std::string error;
  };
  // Bare names go through the search path and names with a slash are used as they are; both ways
  // must report the same reason. A bare name that exists but may not be run is "Permission
  // denied", not a missing file.
  const Case cases[] = {
      {"no-such-tool", "No such file or directory"},
      {"not-executable", "Permission denied"},
      {(bin_ / "not-executable").string(), "Permission denied"},
      {(bin_ / "folder").string(), "Permission denied"},
      {(bin_ / "missing").string(), "No such file or directory"},
      {"garbage", "Exec format error"},
      {"", "No such file or directory"},
  };
  for (const auto& test : cases) {
    auto outcome = runner_->run(test.program, {});
    ASSERT_FALSE(outcome) << test.program;
    EXPECT_EQ(outcome.error().text, test.error) << test.program;
  }
}

TEST_F(ProcessRunnerTest, FindsOnlyExecutableFilesAlongTheSearchPath) {
  TempDirectory second;
  // The first folder holds a file of the right name without the execute bit, so the search must
  // pass over it and go on to the second folder.
  write_file(bin_ / "tool", "not executable");
  write_script(second.path(), "tool", "exit 0\n");
  write_script(second.path(), "other", "exit 0\n");
  const std::string search_path = bin_.path().string() + ":" + second.path().string();
  EXPECT_EQ(find_program("tool", search_path), second / "tool");
  EXPECT_EQ(find_program("other", bin_.path().string()), std::nullopt);
  EXPECT_EQ(find_program("missing", search_path), std::nullopt);
  // A name with a slash needs no search path, so even an empty one does no harm.
  EXPECT_EQ(find_program((second / "other").string(), ""), second / "other");
  // With no search path given, the free function and a default runner must agree on where sh is.
  EXPECT_EQ(find_program("sh"), make_process_runner()->find("sh"));
  EXPECT_TRUE(find_program("sh"));

  auto runner = make_process_runner(search_path);
  EXPECT_EQ(runner->find("tool"), second / "tool");
  auto outcome = runner->run("tool", {});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheToolVerbatimWithoutAShell) {
  const std::vector<std::string> arguments = {
      "with space", "it's \"quoted\"", "-rf", "--option=value", "$HOME", "*", "", "a;b|c&&d", "new\nline", "\u00e9"};
  // Ends each argument with a zero byte, the one byte an argument can never hold. A line break
  // could not separate them, since one of the arguments contains one.
  auto outcome = run_script("for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done\n", arguments);
  ASSERT_TRUE(outcome) << outcome.error();
  std::string expected;
  for (const auto& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(outcome->standard_output, expected);
}

TEST_F(ProcessRunnerTest, StandardInputIsEmptyAndOnlyTheThreeStreamsAreInherited) {
  // This process's standard input holds text for a while, and it holds a
  // descriptor opened without close-on-exec: neither may reach the tool.
  std::array<int, 2> input{};
  ASSERT_EQ(::pipe(input.data()), 0);
  // The 13 bytes fit in the pipe's buffer, so this write does not wait for a reader.
  ASSERT_EQ(::write(input[1], "leaked input\n", 13), 13);
  ::close(input[1]);
  // Keeps the real standard input so that it can be restored after the run.
  const int saved_input = ::dup(STDIN_FILENO);
  ASSERT_GE(saved_input, 0);
  ASSERT_EQ(::dup2(input[0], STDIN_FILENO), STDIN_FILENO);
  // dup2 copied this descriptor and left it open, so it now serves as the second, inheritable one
  // that must not reach the tool.
  const int leaked = input[0];

  // cat must print nothing and return 0, descriptor 0 must point to /dev/null, and the leaked
  // number must not exist in the shell's own descriptor folder.
  const std::string body =
      "cat; echo \"cat:$?\"\n"
      "readlink /proc/$$/fd/0\n"
      "if [ -e /proc/$$/fd/" +
      std::to_string(leaked) + " ]; then echo leaked; else echo closed; fi\n";
  // The outcome is checked only after standard input is restored: a failing ASSERT returns at once
  // and would leave the redirection in place for later tests.
  auto outcome = run_script(body);
  ::dup2(saved_input, STDIN_FILENO);
  ::close(saved_input);
  ::close(leaked);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->standard_output, "cat:0\n/dev/null\nclosed\n");
}

TEST_F(ProcessRunnerTest, InheritsEnvironmentAndWorkingDirectory) {
  // pwd -P prints the folder with symbolic links resolved, so the expected path is made canonical
  // as well.
  auto outcome = run_script("printf '%s\\n%s\\n' \"$PATH\" \"$(pwd -P)\"\n");
  ASSERT_TRUE(outcome) << outcome.error();
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nothing changes it in this test
  EXPECT_EQ(outcome->standard_output, std::string(path != nullptr ? path : "") + "\n" +
                                          std::filesystem::canonical(std::filesystem::current_path()).string() + "\n");
}

TEST_F(ProcessRunnerTest, LargeOutputOnBothStreamsIsReadWhileItIsWritten) {
  // Ten MiB to standard error first: a runner reading standard output to its
  // end before looking at standard error would wait for ever.
  constexpr std::size_t ten_mebibytes = 10UL * 1024UL * 1024UL;
  // Zero bytes are turned into a different letter for each stream, so mixed-up data would show.
  // The last line returns to standard error after standard output is done, so that stream must
  // still be read then.
  auto outcome = run_script(
      "head -c 10485760 /dev/zero | tr '\\0' e >&2\n"
      "head -c 10485760 /dev/zero | tr '\\0' o\n"
      "echo tail >&2\n");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->standard_output, std::string(ten_mebibytes, 'o'));
  EXPECT_EQ(outcome->standard_error, std::string(ten_mebibytes, 'e') + "tail\n");
}

TEST_F(ProcessRunnerTest, OutputTextReplacesIllFormedUtf8) {
  // The octal bytes 303 251 are a well-formed "é". Next, 340 starts a three-byte sequence that 200
  // cannot continue, so each of the two is replaced on its own, giving two U+FFFD.
  auto outcome = run_script("printf 'ok \\377\\n'; printf '\\303\\251\\340\\200' >&2\n");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->standard_output, "ok \xFF\n");
  EXPECT_EQ(outcome->standard_output_text(), "ok \uFFFD\n");
  EXPECT_EQ(outcome->standard_error_text(), "\u00e9\uFFFD\uFFFD");
}

TEST_F(ProcessRunnerTest, RunsFromSeveralThreadsAtOnce) {
  write_script(bin_.path(), "echoer", "printf '%s' \"$1\"\n");
  std::vector<std::string> outputs(8);
  {
    // The threads join when this block ends, so the strings are complete before they are read
    // below.
    std::vector<std::jthread> threads;
    for (std::size_t index = 0; index < outputs.size(); ++index) {
      // index is copied because the loop goes on changing it. Each thread appends only to its own
      // string and the vector keeps its size, so no lock is needed.
      threads.emplace_back([&, index] {
        for (int round = 0; round < 10; ++round) {
          auto outcome = runner_->run("echoer", {std::to_string(index)});
          // A failed run adds nothing and so shows up as a string that is too short: thread 3 must
          // end with "3333333333".
          if (outcome) outputs[index] += outcome->standard_output;
        }
      });
    }
  }
  for (std::size_t index = 0; index < outputs.size(); ++index) {
    std::string expected;
    for (int round = 0; round < 10; ++round) expected += std::to_string(index);
    EXPECT_EQ(outputs[index], expected);
  }
}

}  // namespace
}  // namespace tollimerra
