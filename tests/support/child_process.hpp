#pragma once

#include <string>
#include <utility>
#include <vector>

// Runs oracle programs (node, openssl, sha256sum) and system tools from tests.
namespace tollimerra::testing {

struct ChildResult {
  int exit_status = -1;  // -1 when it could not be started or did not exit normally
  std::string standard_output;
  std::string standard_error;
};

using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// Runs the program (looked up on PATH) with the arguments, feeding it the
// given standard input, and waits for it. It inherits this process's
// environment, with the variables in `environment` set (or replaced).
[[nodiscard]] ChildResult run_child(const std::vector<std::string>& arguments, const std::string& standard_input = {},
                                    const EnvironmentChanges& environment = {});

// Runs a system tool (unzip, zipinfo ...) and answers its standard output;
// a tool that cannot start or fails fails the test.
std::string run_tool(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace tollimerra::testing
