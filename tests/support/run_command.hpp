#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tollimerra::testing {

// Runs a system tool (unzip, zipinfo ...) and answers its standard output;
// a tool that cannot start or fails fails the test.
inline std::string run_tool(const std::string& program, const std::vector<std::string>& arguments) {
  auto outcome = make_process_runner()->run(program, arguments);
  if (!outcome) {
    ADD_FAILURE() << program << ": " << outcome.error();
    return {};
  }
  EXPECT_TRUE(outcome->succeeded()) << program << ": " << outcome->standard_error;
  return outcome->standard_output;
}

}  // namespace tollimerra::testing
