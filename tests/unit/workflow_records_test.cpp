/*
 * Pins down the data side of workflows: which steps a preset stands for, and how results, step
 * names and durations are written as JSON. Step lists are compared in order, and JSON as dumped
 * text, so a reordered key fails just as a changed value does.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "services/workflow/workflow_records.hpp"

namespace tollimerra {
namespace {

using namespace std::chrono_literals;
using enum WorkflowStep;

// The runner follows these lists from front to back, so the order matters as much as the members:
// full must staple before it zips, or the archive would hold an app without its ticket.
TEST(WorkflowPresets, EachPresetHasItsStepsInRunOrder) {
  struct Case {
    const char* preset;
    std::vector<WorkflowStep> steps;
  };
  for (const auto& test : std::vector<Case>{
           {"full", {CodeSign, Notarize, PollUntilDone, Staple, CreateZip, Verify}},
           {"sign_and_notarize", {CodeSign, Notarize, PollUntilDone}},
           {"quick", {Notarize, PollUntilDone}},
           {"restaple", {Staple, Verify}},
       }) {
    auto steps = steps_for_preset(test.preset);
    ASSERT_TRUE(steps) << test.preset << ": " << steps.error();
    EXPECT_EQ(*steps, test.steps) << test.preset;
  }
}

// The page draws the cards and the progress from its own copy of the step
// lists; it must name the steps the core runs, in the same order.
TEST(WorkflowPresets, ThePagesCopyOfTheStepListsIsTheCores) {
  // The path starts from a macro set by the build, so the test does not depend on the directory it
  // is started in.
  std::ifstream file(std::string(TOLLIMERRA_SOURCE_DIR) + "/ui/src/shared/workflows/presetSteps.json");
  ASSERT_TRUE(file) << "the page's preset steps cannot be read";
  std::stringstream text;
  text << file.rdbuf();
  const Json page = Json::parse(text.str());
  ASSERT_TRUE(page.is_object());
  // An empty object would let the loop below pass without comparing anything.
  ASSERT_FALSE(page.empty());
  for (const auto& [preset, page_steps] : page.items()) {
    auto steps = steps_for_preset(preset);
    ASSERT_TRUE(steps) << preset << ": " << steps.error();
    std::vector<std::string> core_steps;
    for (WorkflowStep step : *steps) core_steps.emplace_back(to_text(step));
    EXPECT_EQ(page_steps.get<std::vector<std::string>>(), core_steps) << preset;
  }
}

// Case, blanks and line ends are neither folded nor trimmed, and the error repeats the text as it
// came, even when that is empty.
TEST(WorkflowPresets, IdentifiersMatchExactlyAndUnknownOnesAreNamedAsSent) {
  for (std::string preset : {"Full", "full ", " quick", "QUICK", "", "sign-and-notarize", "restaple\n"}) {
    auto steps = steps_for_preset(preset);
    ASSERT_FALSE(steps) << '"' << preset << '"';
    EXPECT_EQ(steps.error().text, "Unknown workflow preset: " + preset);
  }
}

TEST(WorkflowRecords, StepsAreWrittenByTheirNames) {
  std::vector<std::string> names;
  for (auto step : {CodeSign, Notarize, PollUntilDone, Staple, CreateZip, Verify}) names.emplace_back(to_text(step));
  EXPECT_EQ(names,
            (std::vector<std::string>{"CodeSign", "Notarize", "PollUntilDone", "Staple", "CreateZip", "Verify"}));
}

TEST(WorkflowRecords, KeysKeepTheirOrderAndAbsentValuesAreNull) {
  // The second duration is the largest 64-bit unsigned value; it would come out negative or
  // rounded if it passed through a signed or floating-point number.
  WorkflowResult failed{
      .success = false,
      .preset = "quick",
      .steps = {{Notarize, StepStatus::Completed, 1200, std::nullopt},
                {PollUntilDone, StepStatus::Failed, 18446744073709551615ULL, "Polling timed out after 60 minutes"}},
      .submission_id = "2efe2717-52ef-43a5-96dc-0797e4ca1041",
      .output_path = std::nullopt,
      .total_duration_ms = 0,
  };
  EXPECT_EQ(to_json(failed).dump(),
            R"({"success":false,"preset":"quick","steps":[)"
            R"({"step":"Notarize","status":"completed","duration_ms":1200,"error":null},)"
            R"({"step":"PollUntilDone","status":"failed","duration_ms":18446744073709551615,)"
            R"("error":"Polling timed out after 60 minutes"}],)"
            R"("submission_id":"2efe2717-52ef-43a5-96dc-0797e4ca1041","output_path":null,"total_duration_ms":0})");

  // Members not named here keep their defaults, which must show up as an empty list, nulls and 0,
  // with no key dropped.
  WorkflowResult nothing_made{.success = true, .preset = "restaple"};
  EXPECT_EQ(to_json(nothing_made).dump(),
            R"({"success":true,"preset":"restaple","steps":[],"submission_id":null,"output_path":null,)"
            R"("total_duration_ms":0})");

  WorkflowResult zipped{.success = true, .preset = "full", .output_path = "/Apps/My App-v1.2.zip"};
  EXPECT_EQ(to_json(zipped)["output_path"], "/Apps/My App-v1.2.zip");
  EXPECT_TRUE(to_json(zipped)["submission_id"].is_null());
}

// The fraction is cut off, not rounded: 1'999'999 ns is 1 ms.
TEST(WorkflowRecords, DurationsAreWholeMillisecondsRoundedDown) {
  struct Case {
    std::chrono::steady_clock::duration elapsed;
    std::uint64_t milliseconds;
  };
  // The last row is 200 years, 1'752'000 hours of 3'600'000 ms each. It still fits a signed 64-bit
  // count of nanoseconds, while its milliseconds need more than 32 bits.
  for (const auto& test : std::vector<Case>{
           {0ns, 0},
           {999'999ns, 0},
           {1ms, 1},
           {1'999'999ns, 1},
           {15s, 15'000},
           {3600s + 999ms + 999'999ns, 3'600'999},
           {std::chrono::hours(24 * 365 * 200), 6'307'200'000'000ULL},
       }) {
    EXPECT_EQ(whole_milliseconds(test.elapsed), test.milliseconds) << test.elapsed.count() << " ns";
  }
}

}  // namespace
}  // namespace tollimerra
