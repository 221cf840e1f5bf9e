/*
 * Checks how the text of a failed stapling is sorted into faults worth another try and faults that
 * would repeat. A table pairs failure messages with the expected kind, and the loop feeds each one
 * to staple_fault. The texts match what stapling reports to its caller, so a change of wording
 * there has to be followed here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/staple_fault.hpp"

namespace tollimerra {
namespace {

// The decision rests on the whole text and not on one phrase. "Record not found" is transient
// after "Stapling failed: no ticket", yet permanent inside the body of an HTTP 401 answer, and
// also permanent when the "Stapling failed: " prefix is missing. Of the statuses listed, 408, 429
// and 503 are transient, while 400, 401 and the unreadable "5x" are not. Unknown and empty texts
// count as permanent.
TEST(StapleFaultTest, OnlyAMissingTicketAndALookupThatDidNotGetThroughAreTriedAgain) {
  struct Case {
    std::string failure;
    FaultKind expected;
  };
  const std::vector<Case> cases = {
      // Not published yet.
      {"Stapling failed: no ticket for record 2/2/aaaa: Record not found", FaultKind::Transient},
      {"Stapling failed: no ticket for record 2/2/aaaa: not in the answer; no ticket for record 2/2/bbbb: NOT_FOUND",
       FaultKind::Transient},
      {"Stapling failed: Processing: /tmp/My App.app CloudKit query for My App.app (2/2/aaaa) failed due to "
       "\"Record not found\".",
       FaultKind::Transient},
      // The lookup did not get through.
      {"Stapling failed: ticket service unreachable: Couldn't connect to server", FaultKind::Transient},
      {"Stapling failed: ticket service answered (HTTP 503): Service Unavailable", FaultKind::Transient},
      {"Stapling failed: ticket service answered (HTTP 429)", FaultKind::Transient},
      {"Stapling failed: ticket service answered (HTTP 408): slow", FaultKind::Transient},
      // The same every time.
      {"Stapling failed: ticket service answered (HTTP 401): {\"reason\":\"Record not found\"}", FaultKind::Permanent},
      {"Stapling failed: ticket service answered (HTTP 400): bad request", FaultKind::Permanent},
      {"Stapling failed: ticket service answered (HTTP 5x): odd", FaultKind::Permanent},
      {"Stapling failed: malformed answer from the ticket service: duplicate member \"records\"", FaultKind::Permanent},
      {"Stapling failed: malformed ticket for record 2/2/aaaa", FaultKind::Permanent},
      {"Stapling failed: unsupported file type", FaultKind::Permanent},
      {"Stapling failed: damaged disk image", FaultKind::Permanent},
      {"Stapling failed: not signed", FaultKind::Permanent},
      {"Stapling failed: /tmp/a.dmg is read-only", FaultKind::Permanent},
      {"Failed to run xcrun stapler: No such file or directory", FaultKind::Permanent},
      {"no ticket for record 2/2/aaaa: Record not found", FaultKind::Permanent},
      {"", FaultKind::Permanent},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.failure);
    const Fault fault = staple_fault(row.failure);
    EXPECT_EQ(fault.kind, row.expected);
    // No waiting time is read from these texts, not even for 429 or 503, so the caller has to
    // choose its own delay.
    EXPECT_FALSE(fault.retry_after.has_value());
  }
}

}  // namespace
}  // namespace tollimerra
