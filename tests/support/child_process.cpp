/*
 * Starts a program with its standard streams bound to files in a scratch directory and collects
 * its exit status and output once it ends. The constructor spawns the child, wait() reaps it and
 * reads the files, and the destructor kills a child that was not waited for. They share waited_,
 * which marks that no child is left to reap and result_ is the answer.
 */
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include "support/temp_directory.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

extern char** environ;  // NOLINT: POSIX provides it without a header declaration

namespace tollimerra::testing {

namespace {

// This process's environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string> changed_environment(const EnvironmentChanges& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    // The whole name before the first '=' is compared: a change to PATH drops "PATH=/bin" but
    // keeps "PATH_X=1", so the child sees no stale second entry.
    const std::string name = variable.substr(0, variable.find('='));
    const bool replaced = std::ranges::any_of(changes, [&](const auto& change) { return change.first == name; });
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

}  // namespace

RunningChild::RunningChild(const std::vector<std::string>& arguments, const std::string& standard_input,
                           const EnvironmentChanges& environment)
    // Files rather than pipes: no risk of a child blocking on a full pipe.
    : scratch_(std::make_unique<TempDirectory>()) {
  const std::string input_path = scratch_->file("stdin");
  const std::string output_path = scratch_->file("stdout");
  const std::string error_path = scratch_->file("stderr");
  write_file(input_path, standard_input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  // These pointers borrow from `arguments`, and envp's from `variables`, so both must live until
  // the spawn call returns; each list ends with a null pointer.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables = changed_environment(environment);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // No process exists and pid_ was not set, so waited_ keeps wait() and the destructor away from
    // it; wait() then returns this message.
    result_.standard_error = "cannot start " + arguments.front();
    waited_ = true;
    return;
  }
  pid_ = pid;
}

RunningChild::~RunningChild() {
  if (waited_) return;
  ::kill(pid_, SIGKILL);
  (void)wait();
}

ChildResult RunningChild::wait() {
  if (waited_) return result_;
  // Set before reaping, so a later call or the destructor gets the stored result and can't touch a
  // pid the system may have reused.
  waited_ = true;
  int status = 0;
  // A signal handler can interrupt the wait with EINTR, which is retried; another error returns
  // without reading the output.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return result_;
  }
  // A child ended by a signal has no exit code, so exit_status keeps its initial value, while the
  // output written so far is still read.
  if (WIFEXITED(status)) result_.exit_status = WEXITSTATUS(status);
  result_.standard_output = read_file(scratch_->file("stdout"));
  result_.standard_error = read_file(scratch_->file("stderr"));
  return result_;
}

ChildResult run_child(const std::vector<std::string>& arguments, const std::string& standard_input,
                      const EnvironmentChanges& environment) {
  RunningChild child(arguments, standard_input, environment);
  return child.wait();
}

std::string run_tool(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ChildResult result = run_child(command);
  // A nonzero status marks the test as failed but doesn't stop it; the output is returned either
  // way.
  EXPECT_EQ(result.exit_status, 0) << program << ": " << result.standard_error;
  return std::move(result.standard_output);
}

}  // namespace tollimerra::testing
