/*
 * Keeps a journal of submissions in an SQLite table, one row per submission, and turns rows into
 * JournalSubmission values and back. Opening takes a lock, checks the database, brings its schema
 * up to date and, if the file proves damaged, moves it aside and begins a new one. Reads share one
 * fixed column list, and row_to_submission rejects a value of the wrong type instead of guessing.
 * Writes addressed by local id go through update, which stamps the time and reports a missing row;
 * writes addressed by submission id may touch several rows or none. Times are stored as UTC text
 * that sorts in time order, which the filters and the listing order rely on.
 */
#include "services/history/local_store.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <span>
#include <system_error>

#include "platform/file_lock.hpp"
#include "platform/private_file.hpp"

namespace tollimerra::history {
namespace {

// Each version's statements, applied in order to bring a store from the
// version before it; the last one records the version reached. A version,
// once released, is never changed: a later change is a new version.
constexpr std::array<std::string_view, 5> version_1 = {
    R"sql(CREATE TABLE submission_journal (
  local_id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_path TEXT NOT NULL,
  file_size INTEGER NOT NULL CHECK (file_size >= 0),
  file_sha256 TEXT NOT NULL,
  submission_name TEXT NOT NULL,
  key_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  submission_id TEXT,
  upload_state TEXT NOT NULL DEFAULT 'none' CHECK (upload_state IN ('none', 'in-progress', 'done')),
  multipart_upload_id TEXT NOT NULL DEFAULT '',
  upload_parts_done TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(upload_parts_done)),
  credentials_expire_at TEXT,
  status TEXT NOT NULL,
  status_final INTEGER NOT NULL DEFAULT 0 CHECK (status_final IN (0, 1)),
  developer_log TEXT CHECK (developer_log IS NULL OR json_valid(developer_log))
))sql",
    "CREATE INDEX submission_journal_by_created_at ON submission_journal (created_at)",
    "CREATE INDEX submission_journal_by_submission_id ON submission_journal (submission_id)",
    "CREATE INDEX submission_journal_pending ON submission_journal (status_final, local_id)",
    "PRAGMA user_version = 1",
};

// The process that works on a submission, so that another one takes it up
// only once that process is gone.
constexpr std::array<std::string_view, 2> version_2 = {
    "ALTER TABLE submission_journal ADD COLUMN owner_process INTEGER CHECK (owner_process IS NULL OR "
    "owner_process > 0)",
    "PRAGMA user_version = 2",
};

// The index is the version a step starts from: entry 0 takes an empty store to version 1, entry 1
// takes version 1 to version 2. The stored version is therefore also the index of the first step
// still to run.
constexpr std::array<std::span<const std::string_view>, 2> migrations = {version_1, version_2};
// Adding a step without raising schema_version, or the reverse, stops the build; otherwise migrate
// would return early or run past what the rest of the code expects.
static_assert(migrations.size() == LocalStore::schema_version);

// Every read answers these columns, in the order row_to_submission reads
// them; the statements are made of this fixed text and their own.
constexpr std::string_view select_journal =
    "SELECT local_id, file_path, file_size, file_sha256, submission_name, key_id, created_at, updated_at, "
    "submission_id, upload_state, multipart_upload_id, upload_parts_done, credentials_expire_at, status, "
    "status_final, developer_log, owner_process FROM submission_journal";

// The kind matters: Malformed during opening makes LocalStore::open set the file aside, while from
// a later read it only reaches the caller. The text names the column and leaves out its value.
std::unexpected<Error> damaged_row(std::string_view column) {
  return failure(ErrorKind::Malformed,
                 "the local store holds a damaged record: its " + std::string(column) + " is not of its type");
}

// A row that is too short and a value of another type, NULL included, are both reported as damage,
// so std::get below cannot throw.
Result<std::string> text_at(const SqlRow& row, std::size_t column, std::string_view name) {
  if (column >= row.size() || !std::holds_alternative<std::string>(row[column])) return damaged_row(name);
  return std::get<std::string>(row[column]);
}

// Only a stored NULL becomes nullopt. A missing column or a number falls through to text_at and
// fails there, so damage is not mistaken for an absent value.
Result<std::optional<std::string>> optional_text_at(const SqlRow& row, std::size_t column, std::string_view name) {
  if (column < row.size() && std::holds_alternative<std::nullptr_t>(row[column])) return std::nullopt;
  return text_at(row, column, name);
}

// Checks the type only; callers that need a narrower range, such as file size and owner process,
// test it themselves.
Result<std::int64_t> integer_at(const SqlRow& row, std::size_t column, std::string_view name) {
  if (column >= row.size() || !std::holds_alternative<std::int64_t>(row[column])) return damaged_row(name);
  return std::get<std::int64_t>(row[column]);
}

// These words must stay equal to those in the CHECK of the upload_state column and in
// upload_state_from_text, or writes are refused or rows become unreadable. None leaves the switch
// and shares the final return, so each path returns a text.
std::string_view upload_state_text(UploadState state) {
  switch (state) {
    case UploadState::InProgress:
      return "in-progress";
    case UploadState::Done:
      return "done";
    case UploadState::None:
      break;
  }
  return "none";
}

// The strict inverse of upload_state_text: an unknown word counts as damage and is not treated as
// "none", which would make an upload look as if it had not begun.
Result<UploadState> upload_state_from_text(std::string_view text) {
  if (text == "none") return UploadState::None;
  if (text == "in-progress") return UploadState::InProgress;
  if (text == "done") return UploadState::Done;
  return damaged_row("upload state");
}

// The numbers are positions in select_journal, so a column added or moved there must be matched
// here. The first column that fails ends the conversion, and no half-filled submission is
// returned.
Result<JournalSubmission> row_to_submission(const SqlRow& row) {
  JournalSubmission submission;
  submission.local_id = TRY(integer_at(row, 0, "local id"));
  submission.file_path = TRY(text_at(row, 1, "file path"));
  const auto size = TRY(integer_at(row, 2, "file size"));
  // Tested before the cast to unsigned, which would turn -1 into 18446744073709551615.
  if (size < 0) return damaged_row("file size");
  submission.file_size = static_cast<std::uint64_t>(size);
  submission.file_sha256 = TRY(text_at(row, 3, "file digest"));
  submission.submission_name = TRY(text_at(row, 4, "submission name"));
  submission.key_id = TRY(text_at(row, 5, "key id"));
  submission.created_at = TRY(text_at(row, 6, "creation time"));
  submission.updated_at = TRY(text_at(row, 7, "update time"));
  submission.submission_id = TRY(optional_text_at(row, 8, "submission id"));
  const auto upload_state = TRY(text_at(row, 9, "upload state"));
  submission.upload.state = TRY(upload_state_from_text(upload_state));
  submission.upload.multipart_upload_id = TRY(text_at(row, 10, "multipart upload id"));
  submission.upload.parts_done_json = TRY(text_at(row, 11, "parts done"));
  submission.upload.credentials_expire_at = TRY(optional_text_at(row, 12, "credentials' expiry"));
  submission.status = TRY(text_at(row, 13, "status"));
  submission.finality = TRY(integer_at(row, 14, "finality")) != 0 ? StatusFinality::Final : StatusFinality::Pending;
  submission.developer_log_json = TRY(optional_text_at(row, 15, "developer log"));
  // NULL leaves owner_process unset. Rows written under version 1 have NULL here, because the
  // column was added without a default.
  if (row.size() > 16 && !std::holds_alternative<std::nullptr_t>(row[16])) {
    const auto owner = TRY(integer_at(row, 16, "owner process"));
    // The column holds 64 bits and the field 32: without the upper bound, 4294967297 would narrow
    // to process 1, and claim would ask about the wrong process.
    if (owner <= 0 || owner > std::numeric_limits<std::uint32_t>::max()) return damaged_row("owner process");
    submission.owner_process = static_cast<std::uint32_t>(owner);
  }
  return submission;
}

// One damaged row fails the whole list, so a caller does not take a shortened list for the
// complete one.
Result<std::vector<JournalSubmission>> rows_to_submissions(const std::vector<SqlRow>& rows) {
  std::vector<JournalSubmission> submissions;
  submissions.reserve(rows.size());
  for (const auto& row : rows) submissions.push_back(TRY(row_to_submission(row)));
  return submissions;
}

// SQLite keeps user_version in the database header and answers 0 for a new database, which migrate
// takes as "run every step".
Result<std::int64_t> stored_schema_version(SqliteDatabase& database) {
  const auto rows = TRY(database.query("PRAGMA user_version"));
  if (rows.empty()) return failure(ErrorKind::Malformed, std::string("the local store does not tell its version"));
  return integer_at(rows.front(), 0, "schema version");
}

// Brings the schema up to date. The version is read again once the write
// lock is held, so that two processes opening a new store at once apply
// each migration once.
Status migrate(SqliteDatabase& database) {
  // This first read takes no write lock, so opening a store that is already current does not wait
  // for another process's write.
  auto version = TRY(stored_schema_version(database));
  if (version == LocalStore::schema_version) return {};
  auto transaction = TRY(database.begin_immediate());
  version = TRY(stored_schema_version(database));
  // Unsupported rather than Malformed: open moves only Malformed stores aside, so a store with a
  // newer schema stays in place and the caller gets the error.
  if (version > LocalStore::schema_version) {
    return failure(ErrorKind::Unsupported, "the local store " + database.file().string() +
                                               " was written by a newer version of Tollimerra (schema " +
                                               std::to_string(version) + ")");
  }
  // Cast to std::size_t, a negative version would become a huge index; the loop would then run no
  // step and the store would pass as migrated.
  if (version < 0) return failure(ErrorKind::Malformed, "the local store has a negative schema version");
  // A new store (version 0) runs both steps; a store at version 1 starts at index 1 and only gains
  // owner_process. If another process finished the work while this one waited for the lock, the
  // version is now 2 and no step runs. Each step sets user_version inside the same transaction as
  // its tables, so the number and the schema are committed together.
  for (auto step = static_cast<std::size_t>(version); step < migrations.size(); ++step) {
    for (const auto statement : migrations.at(step)) {
      if (auto applied = database.execute(statement); !applied) {
        return failure("cannot bring the local store to schema " + std::to_string(step + 1) + ": ",
                       std::move(applied).error());
      }
    }
  }
  return transaction.commit();
}

// Opens the file and fails as Malformed when it is not a sound database.
Result<SqliteDatabase> open_checked(const std::filesystem::path& file, const SqliteOptions& options) {
  auto database = TRY(SqliteDatabase::open(file, options));
  const auto check = TRY(database.query("PRAGMA quick_check"));
  // A sound database answers quick_check with exactly one row holding "ok"; otherwise the rows
  // describe what was found. The first finding, if it is text, goes into the error and from there
  // into the message about the set-aside store.
  if (check.size() != 1 || check.front().size() != 1 || check.front().front() != SqlValue(std::string("ok"))) {
    std::string finding = "no answer";
    if (!check.empty() && !check.front().empty() && std::holds_alternative<std::string>(check.front().front())) {
      finding = std::get<std::string>(check.front().front());
    }
    return failure(ErrorKind::Malformed, "the database " + file.string() + " fails its check: " + finding);
  }
  // Runs only after the check has passed, so no schema change is written to a database already
  // known to be damaged.
  TRY(migrate(database));
  return database;
}

// UTC to the second without colons, for use in a file name: 2 January 2025, 03:04:05 gives
// 20250102T030405Z. gmtime_r fills the caller's own structure, where gmtime would share one
// between threads.
std::string compact_time_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm broken_down{};
  gmtime_r(&seconds, &broken_down);
  std::array<char, 32> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &broken_down);
  return {text.data(), length};
}

// Moves the damaged file and its companions out of the way under a name
// nothing else has, so that nothing of it is lost.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  // The suffix follows the full file name, so "a.db" becomes "a.db.damaged-20250102T030405Z", and
  // a second one within the same second gets "-2" at the end. The file stays in its folder, which
  // keeps the move a plain rename.
  const std::string stem = file.string() + ".damaged-" + compact_time_text(now);
  std::filesystem::path target = stem;
  // The "-wal" name is tested too, because a move that stopped half way may have left only a
  // companion under this stem, and a rename would replace it.
  for (int attempt = 2; std::filesystem::exists(target) || std::filesystem::exists(target.string() + "-wal");
       ++attempt) {
    target = stem + "-" + std::to_string(attempt);
  }
  // The companions go first, so that a failure half way leaves the file in
  // place to be found damaged again rather than a store without its log.
  std::error_code error;
  // SQLite finds the companions by the database's name plus these suffixes, so they take the new
  // name with the same suffixes and still belong to the moved file.
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::rename(file.string() + companion, target.string() + companion, error);
    // A missing companion is normal, since SQLite usually removes both when the last connection
    // closes. Any other error stops here, before the database file itself is moved.
    if (error && error != std::errc::no_such_file_or_directory) {
      return failure(ErrorKind::FileSystem, "cannot move the damaged local store's " + std::string(companion) +
                                                " file aside: " + error.message());
    }
  }
  std::filesystem::rename(file, target, error);
  if (error) {
    return failure(ErrorKind::FileSystem,
                   "cannot move the damaged local store " + file.string() + " aside: " + error.message());
  }
  return target;
}

}  // namespace

// Gives texts such as 2025-01-02T03:04:05.007Z. With four-digit years the width is fixed, so
// comparing two texts as strings compares the times; the created_at filters and ORDER BY depend on
// that, and a changed format would no longer sort with rows already stored.
std::string store_time_text(std::chrono::system_clock::time_point time) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm broken_down{};
  gmtime_r(&seconds, &broken_down);
  std::array<char, 32> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &broken_down);
  std::string fraction = std::to_string(milliseconds < 0 ? milliseconds + 1000 : milliseconds);
  // The fraction has one to three digits here, so the count of zeros is 0 to 2: 7 becomes "007".
  // Without the padding, ".7" would sort after ".120".
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::string(text.data(), length) + "." + fraction + "Z";
}

// Tries the file as it stands first and begins a new store only if that attempt fails as
// Malformed. The result's set_aside member is filled only in that second case, so the caller can
// tell the user where the old data went.
Result<OpenedLocalStore> LocalStore::open(const std::filesystem::path& database_file, WallClock wall_now,
                                          const SqliteOptions& options) {
  // Opening is done by one process at a time, under a lock beside the
  // store: a process that finds the file damaged sets it aside before any
  // other looks at it. A connection still open on the damaged file would
  // otherwise take the new store's -wal file for its own and remove it when
  // it closes. The lock is held for the opening only, never while the store
  // is in use.
  const auto folder = database_file.has_parent_path() ? database_file.parent_path() : std::filesystem::path(".");
  // Comes before the lock, because the lock file is created in this folder.
  if (auto created = create_private_folders(folder); !created) {
    return failure("cannot open the local store: ", std::move(created).error());
  }
  auto opening = FileLock::acquire(folder, database_file.filename().string() + ".lock");
  if (!opening) return failure(ErrorKind::FileSystem, "cannot open the local store: " + opening.error().text);

  auto database = open_checked(database_file, options);
  if (database) {
    return OpenedLocalStore{.store = LocalStore(std::move(*database), std::move(wall_now)), .set_aside = {}};
  }
  // Only damage justifies replacing the store. Other failures, such as a newer schema, leave the
  // file untouched, since starting afresh would hide a journal that can still be read.
  if (database.error().kind != ErrorKind::Malformed) {
    return failure("cannot open the local store: ", std::move(database).error());
  }
  // The failed connection is closed by now, so the files can move.
  const Error reason = std::move(database).error();
  // The clock is called here before it is moved into the new store below. If the move fails,
  // opening fails too, and no new store is begun over the damaged one.
  const auto moved_to = TRY(set_aside(database_file, wall_now()));
  // The old name is free now, so this starts at version 0 and runs every migration. A failure here
  // is returned without a second attempt, and the damaged file keeps its new name.
  auto fresh = open_checked(database_file, options);
  if (!fresh) return failure("cannot begin a new local store: ", std::move(fresh).error());
  SetAsideDatabase set_aside_database{
      .moved_to = moved_to,
      .message = "The local store was damaged (" + reason.text + "); it was moved to " + moved_to.string() +
                 " and a new one was begun.",
  };
  return OpenedLocalStore{.store = LocalStore(std::move(*fresh), std::move(wall_now)),
                          .set_aside = std::move(set_aside_database)};
}

// Returns the local id by which the other record_ methods find the row. Columns not named in the
// statement take their defaults: upload state 'none', no parts done, status not final, and NULL
// for the submission id.
Result<std::int64_t> LocalStore::record_new_submission(const NewJournalSubmission& submission) {
  // SQLite integers are signed 64-bit: a size of 2^63 would turn negative in the cast below and
  // break the column's CHECK.
  if (submission.file_size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return failure(ErrorKind::Usage, std::string("the file is too large to record"));
  }
  const std::string now = store_time_text(wall_now_());
  const SqlParameter owner =
      submission.owner_process ? SqlParameter(std::int64_t{*submission.owner_process}) : SqlParameter(nullptr);
  // The order follows the column list of the statement below. The time appears twice, so a new row
  // has equal created_at and updated_at.
  const std::array<SqlParameter, 9> parameters = {
      submission.file_path,
      static_cast<std::int64_t>(submission.file_size),
      submission.file_sha256,
      submission.submission_name,
      submission.key_id,
      now,
      now,
      submission.status,
      owner,
  };
  TRY(database_.execute(
      "INSERT INTO submission_journal (file_path, file_size, file_sha256, submission_name, key_id, created_at, "
      "updated_at, status, owner_process) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      parameters));
  // The id belongs to the connection's latest insert, so it has to be read before another insert
  // runs on this connection.
  return database_.last_inserted_row_id();
}

// Appends the time and the local id after the caller's values, so each statement passed in must
// end with "updated_at = ? WHERE local_id = ?" and have its other placeholders before that. For
// record_status, {status, 1} becomes {status, 1, now, local_id}.
Status LocalStore::update(std::string_view sql, std::vector<SqlParameter> parameters, std::int64_t local_id) {
  const std::string now = store_time_text(wall_now_());
  parameters.emplace_back(now);
  parameters.emplace_back(local_id);
  const auto changed = TRY(database_.execute(sql, parameters));
  // SQLite counts the rows matched, even when the new values equal the old, so zero means that no
  // row has this id.
  if (changed == 0) {
    return failure(ErrorKind::NotFound, "the local store has no submission " + std::to_string(local_id));
  }
  return {};
}

Status LocalStore::record_submission_id(std::int64_t local_id, std::string_view submission_id) {
  return update("UPDATE submission_journal SET submission_id = ?, updated_at = ? WHERE local_id = ?", {submission_id},
                local_id);
}

// Replaces all four progress columns at once: the caller passes the complete state, and an unset
// expiry clears the stored one. The table's CHECK refuses parts_done_json that is not valid JSON.
Status LocalStore::record_upload_progress(std::int64_t local_id, const UploadProgress& progress) {
  const SqlParameter expiry = progress.credentials_expire_at
                                  ? SqlParameter(std::string_view(*progress.credentials_expire_at))
                                  : SqlParameter(nullptr);
  return update(
      "UPDATE submission_journal SET upload_state = ?, multipart_upload_id = ?, upload_parts_done = ?, "
      "credentials_expire_at = ?, updated_at = ? WHERE local_id = ?",
      {upload_state_text(progress.state), progress.multipart_upload_id, progress.parts_done_json, expiry}, local_id);
}

// Writes whatever finality it is given, even over a final row; the guard against going back to
// pending is only in record_status_of.
Status LocalStore::record_status(std::int64_t local_id, std::string_view status, StatusFinality finality) {
  return update("UPDATE submission_journal SET status = ?, status_final = ?, updated_at = ? WHERE local_id = ?",
                {status, std::int64_t{finality == StatusFinality::Final ? 1 : 0}}, local_id);
}

Status LocalStore::record_developer_log(std::int64_t local_id, std::string_view developer_log_json) {
  return update("UPDATE submission_journal SET developer_log = ?, updated_at = ? WHERE local_id = ?",
                {developer_log_json}, local_id);
}

// Size and digest change in one statement, so a reader does not see the size of one file with the
// digest of another. The size has the same upper bound as in record_new_submission.
Status LocalStore::record_file(std::int64_t local_id, std::uint64_t file_size, std::string_view file_sha256) {
  if (file_size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return failure(ErrorKind::Usage, std::string("the file is too large to record"));
  }
  return update("UPDATE submission_journal SET file_size = ?, file_sha256 = ?, updated_at = ? WHERE local_id = ?",
                {static_cast<std::int64_t>(file_size), file_sha256}, local_id);
}

// Addresses rows by submission id, which is not unique in the table: each matching row is updated,
// and no match counts as success, unlike in update.
Status LocalStore::record_status_of(std::string_view submission_id, std::string_view status, StatusFinality finality) {
  const std::string now = store_time_text(wall_now_());
  const std::int64_t final_flag = finality == StatusFinality::Final ? 1 : 0;
  const std::array<SqlParameter, 4> parameters = {status, final_flag, std::string_view(now), submission_id};
  // A final row accepts only another final status, so a late pending answer cannot reopen it: with
  // status_final = 1 and ?2 = 0 the row is skipped, with ?2 = 1 it is written. The parameters are
  // numbered because ?2 is used twice.
  TRY(
      database_.execute("UPDATE submission_journal SET status = ?1, status_final = ?2, updated_at = ?3 "
                        "WHERE submission_id = ?4 AND (status_final = 0 OR ?2 = 1)",
                        parameters));
  return {};
}

// Matches by submission id like record_status_of, but also writes to final rows, as the log does
// not affect finality.
Status LocalStore::record_developer_log_of(std::string_view submission_id, std::string_view developer_log_json) {
  const std::string now = store_time_text(wall_now_());
  const std::array<SqlParameter, 3> parameters = {developer_log_json, std::string_view(now), submission_id};
  TRY(database_.execute("UPDATE submission_journal SET developer_log = ?, updated_at = ? WHERE submission_id = ?",
                        parameters));
  return {};
}

// Answers true when the row now belongs to the process, and false when it is final or another
// living process holds it. An unknown id is an error, not false.
Result<bool> LocalStore::claim(std::int64_t local_id, std::uint32_t process,
                               const std::function<bool(std::uint32_t)>& process_alive) {
  // The write lock is taken before the row is read. With a plain read first, two processes could
  // both find the owner gone and both claim the row. Other writers wait until this ends, including
  // while process_alive runs.
  auto transaction = TRY(database_.begin_immediate());
  const auto held = TRY(submission(local_id));
  if (held.finality == StatusFinality::Final) return false;
  // With owner 41 and process 52, the claim fails while 41 is alive and succeeds once it is gone.
  // A process may claim its own row again, and process_alive is not asked about it.
  if (held.owner_process && *held.owner_process != process && process_alive(*held.owner_process)) return false;
  // The column's CHECK demands a value above 0, so claiming for process 0 fails here.
  TRY(update("UPDATE submission_journal SET owner_process = ?, updated_at = ? WHERE local_id = ?",
             {std::int64_t{process}}, local_id));
  TRY(transaction.commit());
  return true;
}

// Oldest first, and rows owned by a running process are included; claim decides whether one may be
// taken up.
Result<std::vector<JournalSubmission>> LocalStore::unfinished_submissions() {
  const auto rows = TRY(database_.query(std::string(select_journal) + " WHERE status_final = 0 ORDER BY local_id"));
  return rows_to_submissions(rows);
}

// Newest first, with the local id deciding between rows of the same millisecond. The start time is
// inclusive and the end time exclusive, so two adjoining ranges do not both return a row on their
// border.
Result<std::vector<JournalSubmission>> LocalStore::submissions(const JournalFilter& filter) {
  const auto optional_text = [](const std::optional<std::string>& value) {
    return value ? SqlParameter(std::string_view(*value)) : SqlParameter(nullptr);
  };
  // Both texts are named locals because the parameters are built from views of them, which must
  // stay valid until the query has run.
  const std::string since = filter.created_since ? store_time_text(*filter.created_since) : std::string();
  const std::string before = filter.created_before ? store_time_text(*filter.created_before) : std::string();
  // A negative LIMIT means no limit to SQLite, so a huge value must not wrap round in the cast; it
  // is capped at the largest signed value instead. A limit of 0 returns no rows.
  const auto limit = static_cast<std::int64_t>(
      std::min<std::size_t>(filter.limit, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())));
  // The position of each value is its number in the statement, ?1 to ?6.
  const std::array<SqlParameter, 6> parameters = {
      optional_text(filter.name_contains),
      optional_text(filter.submission_id),
      optional_text(filter.status),
      filter.created_since ? SqlParameter(std::string_view(since)) : SqlParameter(nullptr),
      filter.created_before ? SqlParameter(std::string_view(before)) : SqlParameter(nullptr),
      limit,
  };
  // An unset filter is bound as NULL and lets every row through, so that
  // one fixed statement serves every combination. instr() rather than LIKE
  // keeps % and _ in a name from acting as wildcards.
  const auto rows =
      TRY(database_.query(std::string(select_journal) + " WHERE (?1 IS NULL OR instr(submission_name, ?1) > 0)"
                                                        " AND (?2 IS NULL OR submission_id = ?2)"
                                                        " AND (?3 IS NULL OR status = ?3)"
                                                        " AND (?4 IS NULL OR created_at >= ?4)"
                                                        " AND (?5 IS NULL OR created_at < ?5)"
                                                        " ORDER BY created_at DESC, local_id DESC LIMIT ?6",
                          parameters));
  return rows_to_submissions(rows);
}

// The local id is the primary key, so there is at most one row. claim calls this inside its
// transaction, on the same connection, so the row it judges cannot be changed by another process
// before it writes.
Result<JournalSubmission> LocalStore::submission(std::int64_t local_id) {
  const std::array<SqlParameter, 1> parameters = {local_id};
  const auto rows = TRY(database_.query(std::string(select_journal) + " WHERE local_id = ?", parameters));
  if (rows.empty()) {
    return failure(ErrorKind::NotFound, "the local store has no submission " + std::to_string(local_id));
  }
  return row_to_submission(rows.front());
}

}  // namespace tollimerra::history
