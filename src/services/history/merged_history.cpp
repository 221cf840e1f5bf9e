/*
 * Joins the service's submissions with the local store's rows through hash tables keyed by service
 * id, then sorts and cuts the result. The first pass emits the service's entries and notes their
 * ids; the second adds the local rows whose id was not noted. Sorting comes before the cut, so the
 * limit keeps the newest of both sources taken together.
 */
#include "services/history/merged_history.hpp"

#include <algorithm>
#include <unordered_map>

namespace tollimerra::history {

std::vector<HistoryEntry> merge_history(const std::vector<SubmissionSummary>& service,
                                        const std::vector<JournalSubmission>& local, std::optional<std::size_t> limit) {
  // The newest local row of each service id: a submission taken up again
  // after a crash may have more than one.
  std::unordered_map<std::string, const JournalSubmission*> local_by_id;
  // The map points into `local`, which stays unchanged during the call. Of rows 3 and 7 with one
  // service id, row 7 wins in whichever order they come.
  for (const auto& row : local) {
    if (!row.submission_id) continue;
    auto [found, inserted] = local_by_id.try_emplace(*row.submission_id, &row);
    if (!inserted && found->second->local_id < row.local_id) found->second = &row;
  }

  std::vector<HistoryEntry> merged;
  merged.reserve(service.size() + local.size());
  std::unordered_map<std::string, bool> listed_by_service;
  for (const auto& summary : service) {
    // When the service repeats an id, its first entry stands.
    if (!listed_by_service.try_emplace(summary.id, true).second) continue;
    HistoryEntry entry{
        .id = summary.id,
        .name = summary.name,
        .status = std::string(to_text(summary.status)),
        .created_date = summary.created_date,
        .source = HistorySource::Service,
        .local_id = std::nullopt,
        .file_path = std::nullopt,
    };
    if (auto known = local_by_id.find(summary.id); known != local_by_id.end()) {
      entry.local_id = known->second->local_id;
      entry.file_path = known->second->file_path;
    }
    merged.push_back(std::move(entry));
  }
  for (const auto& row : local) {
    if (row.submission_id) {
      if (listed_by_service.contains(*row.submission_id)) continue;
      // Comparing addresses lets through only the row the map chose for this id; rows without an
      // id skip both checks and are all listed.
      if (local_by_id.at(*row.submission_id) != &row) continue;
    }
    merged.push_back(HistoryEntry{
        .id = row.submission_id,
        .name = row.submission_name,
        .status = row.status,
        .created_date = row.created_at,
        .source = HistorySource::LocalOnly,
        .local_id = row.local_id,
        .file_path = row.file_path,
    });
  }
  // Both write UTC times as ISO 8601 with milliseconds, so their text sorts
  // as their time does.
  std::stable_sort(merged.begin(), merged.end(), [](const HistoryEntry& left, const HistoryEntry& right) {
    return left.created_date > right.created_date;
  });
  if (limit && merged.size() > *limit) merged.resize(*limit);
  return merged;
}

}  // namespace tollimerra::history
