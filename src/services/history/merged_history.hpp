#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/submission.hpp"
#include "services/history/local_store.hpp"

namespace tollimerra::history {

// Where a history row's facts come from.
enum class HistorySource {
  // The service's history lists it; the local store may know more of it.
  Service,
  // Only the local store knows it: older than the service's latest 100, made
  // under another key, or never created at the service.
  LocalOnly,
};

// One submission as the merged history shows it.
struct HistoryEntry {
  // The service's id; none for a submission that never reached it.
  std::optional<std::string> id;
  std::string name;
  // The service's status word (see to_text), or the local store's.
  std::string status;
  std::string created_date;
  HistorySource source = HistorySource::Service;
  // The local store's record of it, when this machine made it.
  std::optional<std::int64_t> local_id;
  std::optional<std::string> file_path;

  bool operator==(const HistoryEntry&) const = default;
};

// The service's history and the local store's rows as one list, newest
// first: a submission both know appears once, with the service's status
// (the service decides verdicts) and the local store's file; rows only the
// local store has are marked so. At most `limit` rows, when one is given.
[[nodiscard]] std::vector<HistoryEntry> merge_history(const std::vector<SubmissionSummary>& service,
                                                      const std::vector<JournalSubmission>& local,
                                                      std::optional<std::size_t> limit);

}  // namespace tollimerra::history
