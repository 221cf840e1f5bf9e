#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_directory.hpp"

// Runs oracle programs (node, openssl, sha256sum) and system tools from tests.
namespace tollimerra::testing {

struct ChildResult {
  int exit_status = -1;  // -1 when it could not be started or did not exit normally
  std::string standard_output;
  std::string standard_error;
};

using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// A child process that runs while the test goes on (to be signalled, or
// measured), its output going to files. Waited for when destroyed; a child
// still running then is killed first.
class RunningChild {
 public:
  // Starts the program (looked up on PATH) as run_child does; pid() is -1
  // when it could not be started.
  RunningChild(const std::vector<std::string>& arguments, const std::string& standard_input = {},
               const EnvironmentChanges& environment = {});
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild();

  [[nodiscard]] int pid() const { return pid_; }
  // Waits for the child to end; its exit status is -1 when a signal ended it.
  ChildResult wait();

 private:
  std::unique_ptr<TempDirectory> scratch_;
  int pid_ = -1;
  bool waited_ = false;
  ChildResult result_;
};

// Runs the program (looked up on PATH) with the arguments, feeding it the
// given standard input, and waits for it. It inherits this process's
// environment, with the variables in `environment` set (or replaced).
[[nodiscard]] ChildResult run_child(const std::vector<std::string>& arguments, const std::string& standard_input = {},
                                    const EnvironmentChanges& environment = {});

// Runs a system tool (unzip, zipinfo ...) and answers its standard output;
// a tool that cannot start or fails fails the test.
std::string run_tool(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace tollimerra::testing
