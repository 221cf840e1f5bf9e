// The command line never loads the window toolkit: each command line runs
// to its end as a traced child that is held at its exit, while everything
// it loaded is still mapped, and its memory map is read there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_maps.hpp"
#include "support/temp_directory.hpp"

extern char** environ;  // NOLINT: POSIX provides it without a header declaration

namespace tollimerra {
namespace {

struct TracedRun {
  int exit_status = -1;  // -1 when the child did not end by exiting
  std::string maps_at_exit;
  std::string standard_error;
};

// This process's environment without the variables named in `removed`, for
// the traced child. Under AddressSanitizer the leak check at exit would try
// to trace the child's threads itself, which a traced process cannot allow.
std::vector<std::string> traced_environment(const std::vector<std::string>& removed) {
  std::vector<std::string> variables;
  std::string sanitizer_options = "detect_leaks=0";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('='));
    if (name == "ASAN_OPTIONS") {
      sanitizer_options = variable.substr(name.size() + 1) + ":" + sanitizer_options;
    } else if (std::ranges::find(removed, name) == removed.end()) {
      variables.push_back(variable);
    }
  }
  variables.push_back("ASAN_OPTIONS=" + sanitizer_options);
  return variables;
}

// Runs the program with empty standard input and its standard error in a
// file, stops it when it exits (after exit() or a fatal signal, before the
// kernel takes its memory down) and reads /proc/PID/maps there.
TracedRun run_to_exit_traced(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& removed_variables = {}) {
  const testing::TempDirectory scratch;
  const std::string error_path = scratch.file("stderr");
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables = traced_environment(removed_variables);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int input = open("/dev/null", O_RDONLY);
    const int output = open("/dev/null", O_WRONLY);
    const int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || error < 0) _exit(126);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  TracedRun run;
  if (pid < 0) return run;

  int status = 0;
  // The first stop comes right after exec, before the dynamic loader runs.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return run;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) {
      run.exit_status = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int forwarded_signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      run.maps_at_exit = testing::process_maps(pid);
    } else {
      forwarded_signal = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, forwarded_signal);
  }
  run.standard_error = testing::read_file(error_path);
  return run;
}

TEST(CommandLineLibrariesTest, TheCommandLineMapsNoWindowToolkitLibrary) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
  };
  const std::string program = TOLLIMERRA_EXECUTABLE;
  const std::vector<Case> cases = {
      {"version", {program, "--version"}, 0},
      {"help", {program, "--help"}, 0},
      {"call refused for its arguments", {program, "call", "delete_credential", R"({"keyId": 5})"}, 2},
      {"call of an unknown command", {program, "call", "no_such_command"}, 2},
      // A command that runs: it reads the keychain over D-Bus.
      {"call that runs", {program, "call", "list_credentials"}, 0},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const TracedRun run = run_to_exit_traced(test_case.arguments);
    EXPECT_EQ(run.exit_status, test_case.exit_status) << run.standard_error;
    // The map was read while the program's libraries were still mapped.
    ASSERT_NE(run.maps_at_exit.find("/libc.so"), std::string::npos) << run.maps_at_exit;
    EXPECT_EQ(testing::window_toolkit_files(run.maps_at_exit), std::vector<std::string>{}) << run.maps_at_exit;
  }
}

TEST(CommandLineLibrariesTest, TheWindowProgramIsWhatMapsTheToolkit) {
  // The same reading of the window program itself, which fails for want of
  // a display but has GTK and WebKitGTK mapped by then.
  const std::string window_program = TOLLIMERRA_WINDOW_EXECUTABLE;
  const TracedRun run = run_to_exit_traced({window_program}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_NE(run.exit_status, 0) << run.standard_error;
  const auto toolkit = testing::window_toolkit_files(run.maps_at_exit);
  const auto maps_library = [&](const std::string& prefix) {
    return std::ranges::any_of(toolkit, [&](const std::string& path) {
      return std::filesystem::path(path).filename().string().starts_with(prefix);
    });
  };
  EXPECT_TRUE(maps_library("libgtk-4")) << run.maps_at_exit;
  EXPECT_TRUE(maps_library("libwebkitgtk-6.0")) << run.maps_at_exit;
}

}  // namespace
}  // namespace tollimerra
