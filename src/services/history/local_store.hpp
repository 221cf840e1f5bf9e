#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/sqlite_database.hpp"

namespace tollimerra::history {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// How far the file's upload has come.
enum class UploadState { None, InProgress, Done };

// The upload's progress as the journal keeps it, so that an interrupted
// upload can be resumed where it stopped.
struct UploadProgress {
  UploadState state = UploadState::None;
  // The storage service's multipart upload, empty before one is begun.
  std::string multipart_upload_id;
  // The parts already stored, as JSON text (an array); "[]" before the first.
  std::string parts_done_json = "[]";
  // When the temporary upload credentials expire (UTC, ISO-8601 text), when
  // known.
  std::optional<std::string> credentials_expire_at;

  bool operator==(const UploadProgress&) const = default;
};

// What is known of a submission before its create request is sent.
struct NewJournalSubmission {
  std::string file_path;
  std::uint64_t file_size = 0;
  std::string file_sha256;  // lower-case hexadecimal
  std::string submission_name;
  std::string key_id;
  // The status to start from, a local word such as "Preparing".
  std::string status;
  // The process working on it.
  std::optional<std::uint32_t> owner_process;
};

// Whether a submission still needs this machine's attention: one whose
// status is final (a verdict, or a local failure that ended it) is not
// resumed.
enum class StatusFinality { Pending, Final };

// One submission this machine made, as the journal holds it.
struct JournalSubmission {
  std::int64_t local_id = 0;
  std::string file_path;
  std::uint64_t file_size = 0;
  std::string file_sha256;
  std::string submission_name;
  std::string key_id;
  std::string created_at;  // UTC, ISO-8601 with milliseconds ("…T09:07:12.345Z")
  std::string updated_at;
  // The service's id, from the moment its create request answered.
  std::optional<std::string> submission_id;
  UploadProgress upload;
  // The service's status word, or a local one before the service has one.
  std::string status;
  StatusFinality finality = StatusFinality::Pending;
  // The developer log as the service gave it (JSON text), once fetched.
  std::optional<std::string> developer_log_json;
  // The process that last worked on it, when known.
  std::optional<std::uint32_t> owner_process;

  bool operator==(const JournalSubmission&) const = default;
};

// Which submissions a listing answers; every filter that is set must match.
struct JournalFilter {
  // A piece of the submission's name (matched case-sensitively, as written).
  std::optional<std::string> name_contains;
  // The service's submission id, exactly.
  std::optional<std::string> submission_id;
  // The status word, exactly.
  std::optional<std::string> status;
  // Created at or after this time, and before that one.
  std::optional<std::chrono::system_clock::time_point> created_since;
  std::optional<std::chrono::system_clock::time_point> created_before;
  // The most rows answered (the newest ones).
  std::size_t limit = 100;
};

// A damaged database the store moved out of its way before it began anew.
struct SetAsideDatabase {
  std::filesystem::path moved_to;
  // Why, and where the old file went, for the user to read.
  std::string message;
};

class LocalStore;

struct OpenedLocalStore;

// The local store: the journal of the submissions this machine makes, kept
// in a SQLite file that survives crashes and is shared by every Tollimerra
// process of the user. It is the only code that holds SQL. One object is one
// connection, used by one thread at a time.
class LocalStore {
 public:
  // Opens the store at `database_file` (see local_store_path), creating it
  // when absent and bringing its schema up to date in one transaction. A
  // file that is not a database, or fails its quick check, is moved aside
  // (with its -wal and -shm files) to "<name>.damaged-<UTC time>" and a new
  // store is begun; the answer tells so. A store written by a newer version
  // fails as Unsupported and is left untouched. Processes open the store one
  // at a time, under a lock on "<name>.lock" beside it.
  [[nodiscard]] static Result<OpenedLocalStore> open(const std::filesystem::path& database_file, WallClock wall_now,
                                                     const SqliteOptions& options = {});

  // Keeps a submission before its create request is sent; answers its local
  // id. Its upload state is None and it is Pending.
  [[nodiscard]] Result<std::int64_t> record_new_submission(const NewJournalSubmission& submission);

  // Each step's record; NotFound when no submission has that local id.
  Status record_submission_id(std::int64_t local_id, std::string_view submission_id);
  Status record_upload_progress(std::int64_t local_id, const UploadProgress& progress);
  Status record_status(std::int64_t local_id, std::string_view status, StatusFinality finality);
  Status record_developer_log(std::int64_t local_id, std::string_view developer_log_json);
  // The file as it was hashed for sending, once it has been.
  Status record_file(std::int64_t local_id, std::uint64_t file_size, std::string_view file_sha256);

  // The same records for every submission the service knows by that id;
  // none is an answer, not a failure: the submission may have been made
  // elsewhere. A final status is never replaced by a pending one.
  Status record_status_of(std::string_view submission_id, std::string_view status, StatusFinality finality);
  Status record_developer_log_of(std::string_view submission_id, std::string_view developer_log_json);

  // Makes `process` the owner of a pending submission, so that it alone
  // takes it up: false when the submission is final, or its owner is
  // another process that `process_alive` says still runs. Checked and
  // written in one transaction, so two processes never both win.
  [[nodiscard]] Result<bool> claim(std::int64_t local_id, std::uint32_t process,
                                   const std::function<bool(std::uint32_t)>& process_alive);

  // The submissions still Pending, oldest first (the order to resume them).
  [[nodiscard]] Result<std::vector<JournalSubmission>> unfinished_submissions();

  // The submissions the filter matches, newest first.
  [[nodiscard]] Result<std::vector<JournalSubmission>> submissions(const JournalFilter& filter);

  // One submission; NotFound when no submission has that local id.
  [[nodiscard]] Result<JournalSubmission> submission(std::int64_t local_id);

  // The schema version this build writes.
  static constexpr std::int64_t schema_version = 2;

 private:
  LocalStore(SqliteDatabase database, WallClock wall_now)
      : database_(std::move(database)), wall_now_(std::move(wall_now)) {}

  Status update(std::string_view sql, std::vector<SqlParameter> parameters, std::int64_t local_id);

  SqliteDatabase database_;
  WallClock wall_now_;
};

struct OpenedLocalStore {
  LocalStore store;
  // Set when a damaged database was moved aside to begin this one.
  std::optional<SetAsideDatabase> set_aside;
};

// The time as the store writes it: UTC, ISO-8601 with milliseconds.
[[nodiscard]] std::string store_time_text(std::chrono::system_clock::time_point time);

}  // namespace tollimerra::history
