/*
 * Checks how AppleTools turns the result of a process into a ToolRun and which command lines it
 * builds for signing, stapling and validating. A scripted process runner gives the exit codes and
 * texts and records each call, so one table of results is applied to all three operations. A
 * second test checks which signing tool is reported as missing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/workflow/apple_tools.hpp"
#include "support/fake_process_runner.hpp"

namespace tollimerra {
namespace {

using testing::exited;
using testing::FakeProcessRunner;

// Every tool run reads the same way: not started, refused with both forms of
// what it said, or done.
TEST(AppleToolsTest, ARunIsNotStartedRefusedWithWhatTheToolSaidOrDone) {
  // With installed false the output goes unused, because the runner has no such program to start.
  // The expected value is then an error whose text is compared.
  struct Case {
    std::string name;
    bool installed;
    ProcessOutput output;
    ToolRun expected;
  };
  const std::vector<Case> cases = {
      {"not started", false, exited(0), failure("No such file or directory")},
      {"refused", true, exited(65, "Processing: a.app", "The staple and validate action failed! Error 65."),
       ToolAnswer{.succeeded = false,
                  .output_and_errors = "Processing: a.app The staple and validate action failed! Error 65.",
                  .errors = "The staple and validate action failed! Error 65."}},
      {"done", true, exited(0, "fine", "noise"), ToolAnswer{}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    auto processes = std::make_shared<FakeProcessRunner>();
    if (row.installed) {
      for (const char* tool : {"codesign", "xcrun"}) {
        // Capturing row by reference is fine because the runner is created and dropped within the
        // same round of the loop.
        processes->install(tool, [&](const FakeProcessRunner::Call&) { return row.output; });
      }
    }
    const AppleTools tools(processes, nullptr);
    // The elements of a braced list are evaluated from left to right, so the calls are recorded as
    // codesign, staple, validate, the order the indexes below rely on.
    for (const ToolRun& run : {tools.codesign("Developer ID Application: Me", "-a.app"), tools.staple("a.app"),
                               tools.validate_staple("a.app")}) {
      ASSERT_EQ(run.has_value(), row.expected.has_value());
      if (!run) {
        EXPECT_EQ(run.error().text, row.expected.error().text);
        continue;
      }
      EXPECT_EQ(run->succeeded, row.expected->succeeded);
      EXPECT_EQ(run->output_and_errors, row.expected->output_and_errors);
      EXPECT_EQ(run->errors, row.expected->errors);
    }
    // Attempts that could not start are recorded too, so the count is three in each case.
    ASSERT_EQ(processes->calls.size(), 3u);
    // A path that begins with a dash would be read as an option, so "-a.app" is passed as
    // "./-a.app", while "a.app" stays as it is.
    EXPECT_EQ(processes->calls[0].arguments,
              (std::vector<std::string>{"--deep", "--force", "--options", "runtime", "--sign",
                                        "Developer ID Application: Me", "--timestamp", "./-a.app"}));
    EXPECT_EQ(processes->calls[1].arguments, (std::vector<std::string>{"stapler", "staple", "a.app"}));
    EXPECT_EQ(processes->calls[2].arguments, (std::vector<std::string>{"stapler", "validate", "a.app"}));
  }
}

// With both tools absent codesign is named first; security is named only once codesign is there,
// and nullopt means that nothing is missing.
TEST(AppleToolsTest, SigningNeedsBothCodesignAndSecurity) {
  FakeProcessRunner processes;
  EXPECT_EQ(missing_signing_tool(processes), "codesign");
  processes.install("codesign", [](const FakeProcessRunner::Call&) { return exited(0); });
  EXPECT_EQ(missing_signing_tool(processes), "security");
  processes.install("security", [](const FakeProcessRunner::Call&) { return exited(0); });
  EXPECT_EQ(missing_signing_tool(processes), std::nullopt);
}

}  // namespace
}  // namespace tollimerra
