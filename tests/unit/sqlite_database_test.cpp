/*
 * Checks the SQLite wrapper against real database files in a temporary folder: how a connection is
 * opened, how values are bound, and how errors, transactions and locks are reported. Most checks
 * change the database with execute and read the effect back through a query for one value.
 * Failures are told apart by error kind, with a piece of the library's message where the cause
 * matters. The transaction and locking tests open a second connection to the same file, because
 * only that shows what was committed and what is held.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/sqlite_database.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra {
namespace {

using testing::TempDirectory;
using testing::write_file;

// Uses lstat so that a symbolic link would be judged itself and not its target. The mask drops the
// file type and keeps the permission bits with setuid, setgid and sticky: a regular file with mode
// 0100600 gives 0600.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777U;
}

// ADD_FAILURE is used because the fatal ASSERT macros need a function returning void, and this one
// returns the connection.
SqliteDatabase open_or_fail(const std::filesystem::path& file, const SqliteOptions& options = {}) {
  auto database = SqliteDatabase::open(file, options);
  if (!database) ADD_FAILURE() << database.error().text;
  return std::move(database).value();
}

// A failed query is recorded as a test failure here. A result that is not one row with one column
// only gives a null value, so it shows up when the caller compares it; expecting null from this
// helper would therefore prove nothing.
SqlValue single_value(SqliteDatabase& database, std::string_view sql) {
  auto rows = database.query(sql);
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().text);
  if (!rows || rows->size() != 1 || rows->front().size() != 1) return nullptr;
  return rows->front().front();
}

TEST(SqliteDatabase, CreatesPrivateFoldersAndFileAndSetsTheConnectionUp) {
  TempDirectory scratch;
  const auto file = scratch / "data" / "nested" / "store.db";
  auto database = open_or_fail(file);
  EXPECT_EQ(mode_of(scratch / "data"), 0700U);
  // Both missing folders are checked, because creating a nested path could set the mode on the
  // last one and leave its parent open to others.
  EXPECT_EQ(mode_of(scratch / "data" / "nested"), 0700U);
  EXPECT_EQ(mode_of(file), 0600U);
  EXPECT_EQ(single_value(database, "PRAGMA journal_mode"), SqlValue(std::string("wal")));
  // SQLite keeps this setting per connection and not in the file, so it has to be switched on at
  // every open.
  EXPECT_EQ(single_value(database, "PRAGMA foreign_keys"), SqlValue(std::int64_t{1}));
  // The wait in milliseconds when the options leave it out; the locking test below passes a
  // shorter one.
  EXPECT_EQ(single_value(database, "PRAGMA busy_timeout"), SqlValue(std::int64_t{5000}));

  // The write-ahead log the library creates is as private as the file.
  ASSERT_TRUE(database.execute("CREATE TABLE t (x INTEGER)"));
  EXPECT_EQ(mode_of(file.string() + "-wal"), 0600U);
  EXPECT_EQ(mode_of(file.string() + "-shm"), 0600U);
}

TEST(SqliteDatabase, BoundValuesArriveVerbatimAndNeverAsSql) {
  TempDirectory scratch;
  auto database = open_or_fail(scratch / "store.db");
  ASSERT_TRUE(database.execute("CREATE TABLE t (number INTEGER, words TEXT, absent TEXT)"));
  // Holds what would break out of a quoted literal: a quote, a second statement, a comment mark, a
  // question mark that could pass for a placeholder, and a two-byte UTF-8 character.
  const std::string hostile = "x'); DROP TABLE t; -- \"?\" \xC3\xA9";
  // The smallest 64-bit integer would be changed by a detour through a floating-point or narrower
  // type. The text is passed as a view, so hostile has to outlive the call.
  const std::array<SqlParameter, 3> values = {std::numeric_limits<std::int64_t>::min(), std::string_view(hostile),
                                              nullptr};
  auto changed = database.execute("INSERT INTO t VALUES (?, ?, ?)", values);
  ASSERT_TRUE(changed) << changed.error().text;
  // On success execute answers the number of rows changed.
  EXPECT_EQ(*changed, 1);
  EXPECT_EQ(database.last_inserted_row_id(), 1);

  auto rows = database.query("SELECT number, words, absent FROM t");
  ASSERT_TRUE(rows) << rows.error().text;
  ASSERT_EQ(rows->size(), 1U);
  EXPECT_EQ(rows->front(), (SqlRow{std::numeric_limits<std::int64_t>::min(), hostile, nullptr}));
}

TEST(SqliteDatabase, RefusesTextThatIsNotExactlyOneStatementWithItsValues) {
  TempDirectory scratch;
  auto database = open_or_fail(scratch / "store.db");
  ASSERT_TRUE(database.execute("CREATE TABLE t (x INTEGER)"));
  const std::array<SqlParameter, 1> one = {std::int64_t{1}};
  // The span does not own its values, so the array it points to must outlive the list of cases.
  struct Case {
    std::string sql;
    std::span<const SqlParameter> parameters;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES (1); DROP TABLE t", {}},
      {"", {}},
      {"INSERT INTO t VALUES (?)", {}},
      {"INSERT INTO t VALUES (1)", one},
      {"INSERT INTO missing VALUES (1)", {}},
  };
  // The rows cover two statements in one text, no statement, a placeholder without a value, a
  // value without a placeholder, and an unknown table. The first matters most: its INSERT is valid
  // alone, yet it must not run before the rest is refused, or the count below would be 1.
  for (const auto& row : cases) {
    auto refused = database.execute(row.sql, row.parameters);
    ASSERT_FALSE(refused) << row.sql;
    EXPECT_EQ(refused.error().kind, ErrorKind::Failed) << row.sql;
  }
  // Nothing of the refused texts ran: the table is there and empty.
  EXPECT_EQ(single_value(database, "SELECT count(*) FROM t"), SqlValue(std::int64_t{0}));
}

TEST(SqliteDatabase, ConstraintFailuresCarryTheLibrarysMessage) {
  TempDirectory scratch;
  auto database = open_or_fail(scratch / "store.db");
  ASSERT_TRUE(database.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
  ASSERT_TRUE(database.execute("CREATE TABLE child (parent_id INTEGER REFERENCES parent (id))"));
  // No parent row 7 exists. The insert is refused only because opening the connection turned
  // foreign keys on; SQLite leaves them unenforced unless asked.
  auto refused = database.execute("INSERT INTO child VALUES (7)");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Failed);
  EXPECT_NE(refused.error().text.find("FOREIGN KEY constraint failed"), std::string::npos) << refused.error().text;
}

TEST(SqliteDatabase, TransactionsKeepCommittedChangesAndRollBackTheRest) {
  TempDirectory scratch;
  auto database = open_or_fail(scratch / "store.db");
  ASSERT_TRUE(database.execute("CREATE TABLE t (x INTEGER)"));
  {
    // The transaction object must stay alive while the statements run, since its destruction
    // without a commit undoes them.
    auto transaction = database.begin_immediate();
    ASSERT_TRUE(transaction) << transaction.error().text;
    ASSERT_TRUE(database.execute("INSERT INTO t VALUES (1)"));
    // Goes out of scope without a commit, as a failed step would leave it.
  }
  EXPECT_EQ(single_value(database, "SELECT count(*) FROM t"), SqlValue(std::int64_t{0}));
  {
    auto transaction = database.begin_immediate();
    ASSERT_TRUE(transaction) << transaction.error().text;
    ASSERT_TRUE(database.execute("INSERT INTO t VALUES (2)"));
    auto committed = transaction->commit();
    ASSERT_TRUE(committed) << committed.error().text;
    // The first commit ended the transaction, so a second one must report failure and not pretend
    // to have saved something.
    EXPECT_FALSE(transaction->commit());
  }
  // A second connection, as another process would, sees the committed row.
  auto other = open_or_fail(scratch / "store.db");
  // The helper accepts one row only, so the value 2 also proves that the 1 from the abandoned
  // transaction is gone.
  EXPECT_EQ(single_value(other, "SELECT x FROM t"), SqlValue(std::int64_t{2}));
}

TEST(SqliteDatabase, AWriterHeldUpByAnotherFailsAsUnavailableAfterItsWait) {
  TempDirectory scratch;
  auto holder = open_or_fail(scratch / "store.db");
  ASSERT_TRUE(holder.execute("CREATE TABLE t (x INTEGER)"));
  // A wait of 10 milliseconds keeps the test short; with the default it would block for five
  // seconds before failing.
  auto waiter = open_or_fail(scratch / "store.db", SqliteOptions{.busy_timeout = std::chrono::milliseconds(10)});
  auto held = holder.begin_immediate();
  ASSERT_TRUE(held) << held.error().text;

  auto blocked = waiter.begin_immediate();
  ASSERT_FALSE(blocked);
  // Unavailable, unlike Failed, tells the caller that the same step may succeed later, as it does
  // at the end of this test.
  EXPECT_EQ(blocked.error().kind, ErrorKind::Unavailable);
  EXPECT_NE(blocked.error().text.find("locked"), std::string::npos) << blocked.error().text;
  // Readers are not held up by the writer.
  EXPECT_EQ(single_value(waiter, "SELECT count(*) FROM t"), SqlValue(std::int64_t{0}));

  ASSERT_TRUE(held->commit());
  // The lock is free again after the commit. The transaction made here is a temporary, so it is
  // rolled back at the end of this statement.
  EXPECT_TRUE(waiter.begin_immediate());
}

TEST(SqliteDatabase, AFileThatIsNotADatabaseIsMalformedAndALinkIsRefused) {
  TempDirectory scratch;
  // A SQLite file starts with a fixed header text, so a page full of one letter cannot pass for a
  // database.
  write_file(scratch / "garbage.db", std::string(4096, 'g'));
  auto garbage = SqliteDatabase::open(scratch / "garbage.db");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, ErrorKind::Malformed);
  EXPECT_NE(garbage.error().text.find("not a database"), std::string::npos) << garbage.error().text;

  // The link points to a genuine database, so the refusal can only come from the link and not from
  // the content.
  auto real = open_or_fail(scratch / "real.db");
  std::filesystem::create_symlink(scratch / "real.db", scratch / "link.db");
  auto linked = SqliteDatabase::open(scratch / "link.db");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind, ErrorKind::FileSystem) << linked.error().text;
}

}  // namespace
}  // namespace tollimerra
