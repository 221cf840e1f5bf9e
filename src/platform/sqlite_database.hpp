#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

// The library's own handle type, so that its header stays out of ours.
struct sqlite3;

namespace tollimerra {

// A value a statement is given for one of its `?` parameters. Text is copied
// by the library when it is bound, so a view is enough.
using SqlParameter = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

// A value a query answers in one column of one row.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

using SqlRow = std::vector<SqlValue>;

struct SqliteOptions {
  // How long a statement waits for another connection (of this process or
  // another) to release the file before it fails as Unavailable.
  std::chrono::milliseconds busy_timeout{5000};
};

class SqliteTransaction;

// One connection to a database file of the system's SQLite library. Every
// statement is prepared from a fixed text and given its values through bound
// parameters, so that no outside text ever becomes SQL. Failures carry the
// library's message, with the kind: Unavailable while another connection
// holds the file, Malformed for a file that is not a sound database,
// FileSystem when the file cannot be opened, read or written, Failed
// otherwise (a broken constraint, a wrong statement).
//
// A connection is used by one thread at a time; threads and processes that
// share a file each open their own.
class SqliteDatabase {
 public:
  // Opens the file, creating it (readable by its owner only) and its missing
  // folders (mode 0700) when absent; refuses a file that is a symbolic link.
  // The connection writes ahead to a log (WAL), so that readers and one
  // writer work at once, waits `busy_timeout` for other writers, and
  // enforces foreign keys.
  [[nodiscard]] static Result<SqliteDatabase> open(const std::filesystem::path& file,
                                                   const SqliteOptions& options = {});

  SqliteDatabase(SqliteDatabase&&) noexcept = default;
  SqliteDatabase& operator=(SqliteDatabase&&) noexcept = default;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase() = default;

  // Runs one statement to its end with the parameters bound in order and
  // answers the number of rows it changed. Text holding more than one
  // statement is refused.
  Result<std::int64_t> execute(std::string_view sql, std::span<const SqlParameter> parameters = {});

  // Runs one statement and answers every row it gives.
  [[nodiscard]] Result<std::vector<SqlRow>> query(std::string_view sql, std::span<const SqlParameter> parameters = {});

  // The row id the last successful INSERT of this connection gave.
  [[nodiscard]] std::int64_t last_inserted_row_id() const;

  // Starts a transaction that takes the write lock at once (BEGIN
  // IMMEDIATE), so that two writers never both read and then both fail to
  // write; it waits `busy_timeout` for the lock like any statement.
  [[nodiscard]] Result<SqliteTransaction> begin_immediate();

  // The file the connection was opened on.
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  struct Closer {
    void operator()(sqlite3* connection) const;
  };

  SqliteDatabase(std::unique_ptr<sqlite3, Closer> connection, std::filesystem::path file)
      : connection_(std::move(connection)), file_(std::move(file)) {}

  std::unique_ptr<sqlite3, Closer> connection_;
  std::filesystem::path file_;
};

// A transaction begun by begin_immediate(). Rolled back when it goes away
// without commit(), so that every way out of a failed step undoes it.
class SqliteTransaction {
 public:
  SqliteTransaction(SqliteTransaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  ~SqliteTransaction();

  // Makes the changes permanent. When the commit itself fails the changes
  // are rolled back.
  Status commit();

 private:
  friend class SqliteDatabase;
  explicit SqliteTransaction(sqlite3* connection) : connection_(connection) {}

  // The connection of the database that began it (which outlives it); null
  // once committed or rolled back.
  sqlite3* connection_;
};

}  // namespace tollimerra
