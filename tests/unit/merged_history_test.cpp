/*
 * Checks how merge_history joins the submissions a service reports with the rows a local journal
 * keeps. Two builders make the input records, and shown reduces the merged entries to four fields,
 * so one expected list covers order, status, source and linked row at once. The file path, which
 * that reduction leaves out, is checked separately.
 */
#include "services/history/merged_history.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tollimerra::history {
namespace {

SubmissionSummary at_service(std::string id, SubmissionStatus status, std::string created) {
  return SubmissionSummary{
      .id = std::move(id), .name = "App.zip", .status = status, .created_date = std::move(created)};
}

// The local id goes into the file path too, so id 4 gives /builds/App-4.zip and a merged entry's
// path tells which journal row it came from.
JournalSubmission at_home(std::int64_t local_id, std::optional<std::string> id, std::string status,
                          std::string created) {
  JournalSubmission row;
  row.local_id = local_id;
  row.submission_id = std::move(id);
  row.submission_name = "App.zip";
  row.file_path = "/builds/App-" + std::to_string(local_id) + ".zip";
  row.status = std::move(status);
  row.created_at = std::move(created);
  return row;
}

struct Shown {
  std::optional<std::string> id;
  std::string status;
  HistorySource source;
  std::optional<std::int64_t> local_id;
  // Comparing all four members lets EXPECT_EQ match whole vectors, so a wrong order fails as well
  // as a wrong value.
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const std::vector<HistoryEntry>& entries) {
  std::vector<Shown> result;
  for (const auto& entry : entries) result.push_back({entry.id, entry.status, entry.source, entry.local_id});
  return result;
}

TEST(MergedHistory, TheServiceDecidesVerdictsAndTheLocalStoreAddsWhatItAloneKnows) {
  const std::vector<SubmissionSummary> service = {
      at_service("s3", SubmissionStatus::Accepted, "2026-12-18T10:00:03.000Z"),
      at_service("s1", SubmissionStatus::Invalid, "2026-12-18T10:00:01.000Z"),
  };
  const std::vector<JournalSubmission> local = {
      // Known to both: the service's verdict wins over a stale local word,
      // and the newest local row of the id is the one linked.
      at_home(1, "s3", "InProgress", "2026-12-18T10:00:03.100Z"),
      at_home(4, "s3", "Uploading", "2026-12-18T10:00:03.200Z"),
      // Only here: older than the service's list, and one never created.
      at_home(2, "s0", "Accepted", "2026-12-17T09:00:00.000Z"),
      at_home(5, std::nullopt, "Failed", "2026-12-18T10:00:04.000Z"),
  };

  // Entries come newest first whichever side they are from: 10:00:04, 10:00:03, 10:00:01, then the
  // day before. No journal row names s1, so its local id stays empty.
  EXPECT_EQ(shown(merge_history(service, local, std::nullopt)),
            (std::vector<Shown>{
                {std::nullopt, "Failed", HistorySource::LocalOnly, 5},
                {"s3", "Accepted", HistorySource::Service, 4},
                {"s1", "Invalid", HistorySource::Service, std::nullopt},
                {"s0", "Accepted", HistorySource::LocalOnly, 2},
            }));
  EXPECT_EQ(merge_history(service, local, std::nullopt)[1].file_path, "/builds/App-4.zip");
  // The limit counts merged entries: the four above shrink to two.
  EXPECT_EQ(shown(merge_history(service, local, 2)).size(), 2U);
  EXPECT_EQ(shown(merge_history({}, {}, 10)), std::vector<Shown>{});
}

}  // namespace
}  // namespace tollimerra::history
