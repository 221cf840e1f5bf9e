#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/notary_standin_fixture.hpp"

// Many submissions in a row through the command table, as a long-running
// window or `serve` makes them: whatever one submission takes (memory,
// descriptors, temporary files) it gives back.
namespace tollimerra::testing {
namespace {

// This process's resident memory in KiB, from /proc/self/status.
std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmRSS:") {
      std::size_t kib = 0;
      status >> kib;
      return kib;
    }
  }
  ADD_FAILURE() << "no VmRSS in /proc/self/status";
  return 0;
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class RepeatedSubmissionsTest : public NotaryStandinTest {};

// Measured once the allocator and the transport have warmed up (after 50)
// and at the end (after 300): a leak of even a few KiB or one descriptor
// per submission shows far beyond the allowance; the ups and downs of the
// allocator stay well within it.
TEST_F(RepeatedSubmissionsTest, ThreeHundredSubmissionsKeepMemoryAndDescriptorsFlat) {
  constexpr int warm_up = 50;
  constexpr int total = 300;
  constexpr std::size_t memory_allowance_kib = 8 * 1024;
  constexpr std::size_t descriptor_allowance = 2;
  const Json arguments = {{"filePath", make_bundle("My App.app", std::size_t{64} << 10U).string()}};

  std::size_t resident_after_warm_up = 0;
  std::size_t descriptors_after_warm_up = 0;
  for (int submission = 1; submission <= total; ++submission) {
    const auto outcome = call("submit_for_notarization", arguments);
    ASSERT_TRUE(outcome) << "submission " << submission << ": " << outcome.error();
    if (submission == warm_up) {
      resident_after_warm_up = resident_kib();
      descriptors_after_warm_up = open_descriptors();
    }
  }
  const std::size_t resident_at_end = resident_kib();
  const std::size_t descriptors_at_end = open_descriptors();
  RecordProperty("resident_kib_after_50", std::to_string(resident_after_warm_up));
  RecordProperty("resident_kib_after_300", std::to_string(resident_at_end));
  // The address sanitizer holds freed memory in quarantine (hundreds of
  // MiB), so resident memory only says something without it; its leak
  // checker looks for leaks at exit instead.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LE(resident_at_end, resident_after_warm_up + memory_allowance_kib)
      << "resident memory after " << warm_up << " submissions: " << resident_after_warm_up << " KiB, after " << total
      << ": " << resident_at_end << " KiB";
#else
  static_cast<void>(memory_allowance_kib);
#endif
  EXPECT_LE(descriptors_at_end, descriptors_after_warm_up + descriptor_allowance)
      << "open descriptors after " << warm_up << " submissions: " << descriptors_after_warm_up << ", after " << total
      << ": " << descriptors_at_end;
  EXPECT_EQ(recorded("upload").size(), static_cast<std::size_t>(total));
}

}  // namespace
}  // namespace tollimerra::testing
