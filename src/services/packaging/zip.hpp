#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/interruption_cleanup.hpp"
#include "core/result.hpp"
#include "platform/abandoned_files.hpp"
#include "platform/archiver.hpp"
#include "platform/plist_reader.hpp"
#include "platform/process.hpp"

namespace tollimerra::zip {

// The file that is hashed, named and uploaded for one submission.
struct PreparedSubmission {
  std::filesystem::path path;
  // The temporary archive made for the submission (then the same as `path`);
  // nothing when the user's own file is sent unchanged. Only this file is
  // ever removed by the clean-up.
  std::optional<std::filesystem::path> temp_zip_path;
  // For an archived bundle, the name the service is told (the bundle's name
  // with ".zip"); empty for a file sent as it is.
  std::string archived_name;
  // Keeps the temporary archive registered for removal should the process
  // be interrupted, for as long as any copy of this record lives.
  std::shared_ptr<const InterruptionCleanup::Registration> removal_on_interruption;

  // The name the service is told: `archived_name` when there is one, else
  // the final component of `path` as text, or "submission.zip".
  [[nodiscard]] std::string file_name() const;
};

// What packaging works with: the runner that starts `ditto` and `plutil`,
// and the built-in archiver and property-list reader that stand in for them
// where the system has no such tool. Tests replace any part, the clock and
// the process identifier included.
struct PackagingTools {
  std::shared_ptr<ProcessRunner> processes;
  std::shared_ptr<Archiver> archiver;
  std::shared_ptr<PlistReader> plist_reader;
  std::filesystem::path temporary_directory;
  std::uint32_t process_id = 0;
  // The wall time, which names temporary archives.
  std::function<std::chrono::system_clock::time_point()> wall_now;
  // Where a temporary archive is registered for removal should the process
  // be interrupted while it exists; none: nobody cleans up on interruption.
  std::shared_ptr<InterruptionCleanup> interruption_cleanup;
  // Asked, before each submission, about the processes whose temporary
  // archives lie in the temporary directory: the archives of those that
  // ended (killed before they could clean up) are removed. None: no such
  // sweep.
  ProcessRunning process_running;
};

class Packager {
 public:
  // Looks for `ditto` and `plutil` once, here: a packager runs the tools it
  // found and uses the built-in parts for the others (for all of them when
  // it has no runner).
  explicit Packager(PackagingTools tools);

  // A directory (an application bundle) is archived into a new temporary
  // archive; anything else, existing or not, is sent unchanged. Temporary
  // archives that ended processes left behind are removed first. Fails with
  // "Failed to zip .app bundle: " and the reason; the temporary archive is
  // then already removed.
  [[nodiscard]] Result<PreparedSubmission> prepare_for_submission(const std::filesystem::path& path) const;

  // Archives the bundle into a versioned archive beside it and answers that
  // archive's path as text. Fails with "Cannot determine parent directory",
  // "Failed to run ditto: " or "Failed to create zip: " and the reason.
  [[nodiscard]] Result<std::string> create_distribution_zip(const std::filesystem::path& bundle) const;

  // The bundle's version from Contents/Info.plist (CFBundleShortVersionString,
  // else CFBundleVersion), trimmed; nothing for a path whose extension is not
  // exactly "app" or when no version can be read.
  [[nodiscard]] std::optional<std::string> bundle_version(const std::filesystem::path& bundle) const;

 private:
  [[nodiscard]] Result<std::filesystem::path> create_temp_archive_file(const std::filesystem::path& source) const;
  [[nodiscard]] std::optional<std::string> version_from_plutil(const std::filesystem::path& plist) const;
  [[nodiscard]] std::optional<std::string> version_from_reader(const std::filesystem::path& plist) const;

  PackagingTools tools_;
  bool ditto_found_;
  bool plutil_found_;
};

// Removes the temporary archive, if the record has one. An archive that is
// already gone is no failure; any other failure reads
// "Failed to remove temporary zip: " and the system's text.
[[nodiscard]] Status cleanup_prepared_submission(const PreparedSubmission& prepared);

// Cleans up after the work done with a prepared submission and merges both
// outcomes the way callers need: a failed work keeps its own text (a clean-up
// failure is then dropped); successful work fails only if the clean-up did.
template <typename T>
[[nodiscard]] Result<T> finish_with_cleanup(const PreparedSubmission& prepared, Result<T> outcome) {
  Status cleaned = cleanup_prepared_submission(prepared);
  if (!outcome) return outcome;
  if (!cleaned) return failure(cleaned.error());
  return outcome;
}

}  // namespace tollimerra::zip
