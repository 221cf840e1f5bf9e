#include <sqlite3.h>

#include <string>
#include <type_traits>
#include <utility>

#include "platform/private_file.hpp"
#include "platform/sqlite_database.hpp"

namespace tollimerra {
namespace {

// The kind callers decide on, from the library's primary result code.
ErrorKind kind_of(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::Unavailable;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ErrorKind::Malformed;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_AUTH:
      return ErrorKind::FileSystem;
    default:
      return ErrorKind::Failed;
  }
}

std::unexpected<Error> library_failure(sqlite3* connection, int code, std::string_view what) {
  // The connection's message belongs to its last call; without a connection
  // (it could not be allocated) the code's generic text is all there is.
  const char* message = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
  return failure(kind_of(code), std::string(what) + ": " + message);
}

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

bool only_blanks(std::string_view text) { return text.find_first_not_of(" \t\r\n;") == std::string_view::npos; }

Result<PreparedStatement> prepare(sqlite3* connection, std::string_view sql, std::span<const SqlParameter> parameters) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int prepared = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  PreparedStatement statement(raw);
  if (prepared != SQLITE_OK) return library_failure(connection, prepared, "cannot prepare a statement");
  if (statement == nullptr) return failure("cannot prepare a statement: the text holds none");
  const auto rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (!only_blanks(rest)) return failure("cannot prepare a statement: the text holds more than one");
  if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(statement.get())) {
    return failure("cannot prepare a statement: it takes " +
                   std::to_string(sqlite3_bind_parameter_count(statement.get())) + " values, given " +
                   std::to_string(parameters.size()));
  }
  int index = 1;
  for (const auto& parameter : parameters) {
    const int bound = std::visit(
        [&](const auto& value) {
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::nullptr_t>) {
            return sqlite3_bind_null(statement.get(), index);
          } else if constexpr (std::is_same_v<Value, std::int64_t>) {
            return sqlite3_bind_int64(statement.get(), index, value);
          } else {
            return sqlite3_bind_text64(statement.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
          }
        },
        parameter);
    if (bound != SQLITE_OK) return library_failure(connection, bound, "cannot bind a value");
    ++index;
  }
  return statement;
}

SqlValue column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
      return nullptr;
    default: {
      // Text and blobs alike are answered as their bytes.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      return bytes == nullptr ? std::string() : std::string(bytes, size);
    }
  }
}

// Runs a prepared statement to its end, keeping the rows when asked to.
Status run(sqlite3* connection, sqlite3_stmt* statement, std::vector<SqlRow>* rows) {
  while (true) {
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE) return {};
    if (stepped != SQLITE_ROW) return library_failure(connection, stepped, "a statement failed");
    if (rows == nullptr) continue;
    const int columns = sqlite3_column_count(statement);
    SqlRow row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) row.push_back(column_value(statement, column));
    rows->push_back(std::move(row));
  }
}

// A statement of the connection's own set-up, whose answer is not needed.
Status set_up(sqlite3* connection, std::string_view sql, std::string_view what) {
  auto statement = prepare(connection, sql, {});
  if (!statement) return failure(statement.error());
  if (auto ran = run(connection, statement->get(), nullptr); !ran) {
    return failure(std::string(what) + ": ", std::move(ran).error());
  }
  return {};
}

}  // namespace

void SqliteDatabase::Closer::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

Result<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& file, const SqliteOptions& options) {
  const std::string where = file.string();
  if (file.has_parent_path()) TRY(create_private_folders(file.parent_path()));
  // Created here rather than by the library, so that it is never readable by
  // others, not even for a moment; the library gives its companion files
  // (-wal, -shm) the same mode.
  if (auto created = create_private_file(file); !created) {
    // Every reason it could not be made (a missing folder, no room, no
    // right) is the file system's.
    return failure(ErrorKind::FileSystem, "cannot create the database " + where + ": " + created.error().text);
  }

  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(where.c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
  std::unique_ptr<sqlite3, Closer> connection(raw);
  if (opened != SQLITE_OK) return library_failure(raw, opened, "cannot open the database " + where);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));

  // The first statements read the file's header: a file that is not a
  // database fails here as Malformed. Changing to WAL takes the file for
  // itself, and when other connections open a new file at the same moment
  // the library answers "busy" at once instead of waiting, as it does to
  // keep two connections from waiting for each other; so it is asked again,
  // for as long as any other statement would wait.
  const auto journal_mode = [&]() -> Result<std::string> {
    auto statement = TRY(prepare(raw, "PRAGMA journal_mode = WAL", {}));
    std::vector<SqlRow> rows;
    TRY(run(raw, statement.get(), &rows));
    if (rows.empty() || rows.front().empty() || !std::holds_alternative<std::string>(rows.front().front())) {
      return std::string();
    }
    return std::get<std::string>(rows.front().front());
  };
  constexpr int pause_milliseconds = 10;
  auto journal = journal_mode();
  for (auto waited = std::chrono::milliseconds(0);
       !journal && journal.error().kind == ErrorKind::Unavailable && waited < options.busy_timeout;
       waited += std::chrono::milliseconds(pause_milliseconds)) {
    sqlite3_sleep(pause_milliseconds);
    journal = journal_mode();
  }
  if (!journal) return failure("cannot open the database " + where + ": ", std::move(journal).error());
  if (*journal != "wal") {
    return failure(ErrorKind::FileSystem, "cannot open the database " + where +
                                              ": it cannot write ahead to a log (journal mode " + *journal + ")");
  }
  TRY(set_up(raw, "PRAGMA foreign_keys = ON", "cannot enforce foreign keys in " + where));
  // A transaction that ends is on disk (in the log) when the call returns;
  // the log reaches the main file at checkpoints.
  TRY(set_up(raw, "PRAGMA synchronous = FULL", "cannot set the database's durability in " + where));
  return SqliteDatabase(std::move(connection), file);
}

Result<std::int64_t> SqliteDatabase::execute(std::string_view sql, std::span<const SqlParameter> parameters) {
  auto statement = TRY(prepare(connection_.get(), sql, parameters));
  TRY(run(connection_.get(), statement.get(), nullptr));
  return static_cast<std::int64_t>(sqlite3_changes64(connection_.get()));
}

Result<std::vector<SqlRow>> SqliteDatabase::query(std::string_view sql, std::span<const SqlParameter> parameters) {
  auto statement = TRY(prepare(connection_.get(), sql, parameters));
  std::vector<SqlRow> rows;
  TRY(run(connection_.get(), statement.get(), &rows));
  return rows;
}

std::int64_t SqliteDatabase::last_inserted_row_id() const {
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(connection_.get()));
}

Result<SqliteTransaction> SqliteDatabase::begin_immediate() {
  if (auto begun = set_up(connection_.get(), "BEGIN IMMEDIATE", "cannot begin a transaction"); !begun) {
    return failure(std::move(begun).error());
  }
  return SqliteTransaction(connection_.get());
}

SqliteTransaction::~SqliteTransaction() {
  // A failed statement may already have ended the transaction; rolling back
  // is only asked while one is open.
  if (connection_ != nullptr && sqlite3_get_autocommit(connection_) == 0) {
    sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Status SqliteTransaction::commit() {
  sqlite3* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return failure("the transaction has already ended");
  if (auto committed = set_up(connection, "COMMIT", "cannot commit a transaction"); !committed) {
    if (sqlite3_get_autocommit(connection) == 0) sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    return committed;
  }
  return {};
}

}  // namespace tollimerra
