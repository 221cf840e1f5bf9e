/*
 * Tests the store that keeps submissions in an SQLite file, from choosing its path to sharing it
 * between processes. Most tests start from a StoreFixture, whose scratch folder holds the database
 * and whose settable time is what the store reads as its clock, so moving that time before a call
 * decides the stamp the call writes. Results are read back through the store and, where the file
 * itself matters, through a second connection or the sqlite3 tool. The tests with many writers
 * fork children that open the same path at once, and a shared helper then counts the rows they
 * left.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/sqlite_database.hpp"
#include "services/history/local_store.hpp"
#include "services/history/local_store_location.hpp"
#include "support/child_process.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::history {
namespace {

using std::chrono::system_clock;
using testing::TempDirectory;
using testing::write_file;

// 2026-03-01T10:00:00Z; each test moves it on as it needs.
constexpr system_clock::time_point start_time{std::chrono::seconds(1772359200)};

// The member order matters: file is built from scratch, and members are initialised in the order
// they are declared. The scratch folder is also destroyed last.
struct StoreFixture {
  TempDirectory scratch;
  std::filesystem::path file = scratch / "data" / "tollimerra.db";
  system_clock::time_point now = start_time;

  // The returned clock holds a pointer to the fixture, not a copy of the time, so a store that is
  // already open sees later changes to now. The fixture must therefore outlive the store and stay
  // where it is.
  WallClock clock() {
    return [this] { return now; };
  }

  // The failure is recorded before value() is called, because a failed open has no store to hand
  // back and the error text would otherwise be lost.
  OpenedLocalStore open() {
    auto opened = LocalStore::open(file, clock());
    if (!opened) ADD_FAILURE() << opened.error().text;
    return std::move(opened).value();
  }
};

// The name is read for file_path before it is moved into submission_name; braced initialisers run
// in order, which makes this well defined. The size is above 4294967295, so a column or conversion
// of 32 bits would show up in the tests that read it back. No owner process is set.
NewJournalSubmission sample_submission(std::string name) {
  return {.file_path = "/builds/" + name + ".zip",
          .file_size = 123456789012,
          .file_sha256 = std::string(64, 'a'),
          .submission_name = std::move(name),
          .key_id = "ABC123DEFG",
          .status = "Preparing"};
}

// Uses ADD_FAILURE because the ASSERT macros only work in functions that return void. After a
// failure the test goes on with the id -1.
std::int64_t record_or_fail(LocalStore& store, const NewJournalSubmission& submission) {
  auto recorded = store.record_new_submission(submission);
  if (!recorded) ADD_FAILURE() << recorded.error().text;
  return recorded.value_or(-1);
}

// Keeps the order of the listing, since callers compare it. A failed listing gives an empty vector
// too, so the expectation here is what tells a failure from a listing with no rows.
std::vector<std::string> names_of(const Result<std::vector<JournalSubmission>>& listed) {
  // error() may only be asked of a failed result, hence the condition inside the message.
  EXPECT_TRUE(listed) << (listed ? "" : listed.error().text);
  std::vector<std::string> names;
  if (listed) {
    for (const auto& submission : *listed) names.push_back(submission.submission_name);
  }
  return names;
}

EnvironmentLookup environment_of(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    // The transparent std::less<> lets the map be searched with a string_view without building a
    // string. A variable set to the empty string comes back as an empty string, not as nullopt, so
    // the tests can tell the two apart.
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// The order is TOLLIMERRA_DATA_DIR, then XDG_DATA_HOME, then HOME. The first names the folder
// itself, while the other two get a tollimerra folder below them.
TEST(LocalStorePath, FollowsTheDataSettingsInOrder) {
  struct Case {
    std::map<std::string, std::string, std::less<>> variables;
    std::string expected;
  };
  // In the second row the empty first setting counts as unset, so /x is used and gives
  // /x/tollimerra/tollimerra.db. A relative or empty XDG_DATA_HOME is passed over in the same way
  // and HOME decides.
  const std::vector<Case> cases = {
      {{{"TOLLIMERRA_DATA_DIR", "/srv/t"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/srv/t/tollimerra.db"},
      {{{"TOLLIMERRA_DATA_DIR", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/tollimerra/tollimerra.db"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share/tollimerra/tollimerra.db"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/tollimerra/tollimerra.db"},
  };
  for (const auto& row : cases) {
    auto path = local_store_path(environment_of(row.variables));
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(path->string(), row.expected);
  }
  // A relative TOLLIMERRA_DATA_DIR is an error even though HOME could serve, unlike a relative
  // XDG_DATA_HOME, which is skipped. A relative HOME and an empty environment leave nothing to
  // fall back on.
  for (const auto& unusable : std::vector<std::map<std::string, std::string, std::less<>>>{
           {{"TOLLIMERRA_DATA_DIR", "data"}, {"HOME", "/h"}}, {{"HOME", "home"}}, {}}) {
    auto refused = local_store_path(environment_of(unusable));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Usage);
  }
}

// The two inner scopes close one store before the next is opened, so the row has to come from the
// file and not from a live connection.
TEST(LocalStore, BeginsAnEmptyStoreAtTheLatestSchemaAndKeepsItsRowsWhenReopened) {
  StoreFixture fixture;
  std::int64_t local_id = 0;
  {
    auto opened = fixture.open();
    EXPECT_FALSE(opened.set_aside);
    local_id = record_or_fail(opened.store, sample_submission("first"));
  }
  {
    auto reopened = fixture.open();
    EXPECT_FALSE(reopened.set_aside);
    auto kept = reopened.store.submission(local_id);
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(kept->submission_name, "first");
  }
  // Reads the version over a plain connection, so the check does not depend on what the store says
  // about itself.
  auto database = SqliteDatabase::open(fixture.file);
  ASSERT_TRUE(database);
  auto version = database->query("PRAGMA user_version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->at(0).at(0), SqlValue(LocalStore::schema_version));
}

// A file from a newer program is neither upgraded nor treated as damage: opening it must fail and
// leave the data for the program that understands it.
TEST(LocalStore, LeavesAStoreOfANewerVersionUntouched) {
  StoreFixture fixture;
  {
    auto database = SqliteDatabase::open(fixture.file);
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->execute("CREATE TABLE from_the_future (x INTEGER)"));
    // 99 only has to be higher than schema_version. Should the schema ever reach that number, this
    // test needs a larger one.
    ASSERT_TRUE(database->execute("PRAGMA user_version = 99"));
  }
  auto refused = LocalStore::open(fixture.file, fixture.clock());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Unsupported);
  EXPECT_NE(refused.error().text.find("newer version"), std::string::npos) << refused.error().text;
  auto database = SqliteDatabase::open(fixture.file);
  ASSERT_TRUE(database);
  // Exactly one table may be left. A store that had begun creating its own tables before it looked
  // at the version would add names to this list.
  auto tables = database->query("SELECT name FROM sqlite_schema WHERE type = 'table'");
  ASSERT_TRUE(tables);
  EXPECT_EQ(*tables, std::vector<SqlRow>{{std::string("from_the_future")}});
}

// Keeps one expected record and changes in it only the fields a step should touch, then compares
// the whole record. A step that disturbs another column fails here as surely as one that does not
// write its own.
TEST(LocalStore, EveryStepRoundTripsAndStampsItsTime) {
  StoreFixture fixture;
  auto opened = fixture.open();
  auto& store = opened.store;
  const auto local_id = record_or_fail(store, sample_submission("Example.app"));

  JournalSubmission expected{
      .local_id = local_id,
      .file_path = "/builds/Example.app.zip",
      .file_size = 123456789012,
      .file_sha256 = std::string(64, 'a'),
      .submission_name = "Example.app",
      .key_id = "ABC123DEFG",
      .created_at = "2026-03-01T10:00:00.000Z",
      .updated_at = "2026-03-01T10:00:00.000Z",
      .submission_id = std::nullopt,
      .upload = {},
      .status = "Preparing",
      .finality = StatusFinality::Pending,
      .developer_log_json = std::nullopt,
  };
  EXPECT_EQ(store.submission(local_id), expected);

  // The extra half second proves that milliseconds are kept: 10:00:00.000 becomes 10:00:01.500.
  // Only updated_at may move; created_at stays at the start time.
  fixture.now += std::chrono::milliseconds(1500);
  ASSERT_TRUE(store.record_submission_id(local_id, "2efe2717-52ef-43a5-96dc-0797e4ca1041"));
  expected.submission_id = "2efe2717-52ef-43a5-96dc-0797e4ca1041";
  expected.updated_at = "2026-03-01T10:00:01.500Z";
  EXPECT_EQ(store.submission(local_id), expected);

  fixture.now += std::chrono::seconds(1);
  // The etag carries its own quotation marks, so the text holds escaped quotes inside JSON and
  // must come back unchanged.
  const UploadProgress progress{.state = UploadState::InProgress,
                                .multipart_upload_id = "upload-7",
                                .parts_done_json = R"([{"number":1,"etag":"\"e1\""}])",
                                .credentials_expire_at = "2026-03-01T11:00:00Z"};
  ASSERT_TRUE(store.record_upload_progress(local_id, progress));
  expected.upload = progress;
  expected.updated_at = "2026-03-01T10:00:02.500Z";
  EXPECT_EQ(store.submission(local_id), expected);

  // The status and the log are both recorded at this one time, so a single stamp is expected: 1.5
  // + 1 + 1 seconds after the start gives 10:00:03.500.
  fixture.now += std::chrono::seconds(1);
  ASSERT_TRUE(store.record_status(local_id, "Accepted", StatusFinality::Final));
  ASSERT_TRUE(store.record_developer_log(local_id, R"({"status":"Accepted","logFormatVersion":1})"));
  expected.status = "Accepted";
  expected.finality = StatusFinality::Final;
  expected.developer_log_json = R"({"status":"Accepted","logFormatVersion":1})";
  expected.updated_at = "2026-03-01T10:00:03.500Z";
  EXPECT_EQ(store.submission(local_id), expected);

  // A step for a submission that is not there, and text that is not JSON
  // where JSON is kept, change nothing.
  const std::int64_t missing = local_id + 1;
  // All four calls run while the list is being built, before the first one is checked. The list
  // also needs them to return the same type.
  for (const auto& step :
       {store.record_submission_id(missing, "x"), store.record_upload_progress(missing, progress),
        store.record_status(missing, "Invalid", StatusFinality::Final), store.record_developer_log(missing, "{}")}) {
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().kind, ErrorKind::NotFound);
  }
  EXPECT_EQ(store.submission(missing).error().kind, ErrorKind::NotFound);
  EXPECT_FALSE(store.record_developer_log(local_id, "{not json"));
  EXPECT_FALSE(store.record_upload_progress(local_id, UploadProgress{.parts_done_json = "[1,"}));
  // The record still equals the one from before the refused calls, so the earlier log and upload
  // progress were not overwritten.
  EXPECT_EQ(store.submission(local_id), expected);
}

// The clock stands still here, so the three rows share one created_at and the order must hold even
// for equal times.
TEST(LocalStore, ListsUnfinishedSubmissionsOldestFirst) {
  StoreFixture fixture;
  auto opened = fixture.open();
  auto& store = opened.store;
  const auto first = record_or_fail(store, sample_submission("first"));
  const auto second = record_or_fail(store, sample_submission("second"));
  const auto third = record_or_fail(store, sample_submission("third"));
  // A final status takes a submission off the list. The third one gets a new status as well, but a
  // pending one, and stays.
  ASSERT_TRUE(store.record_status(second, "Invalid", StatusFinality::Final));
  ASSERT_TRUE(store.record_status(third, "In Progress", StatusFinality::Pending));
  EXPECT_EQ(names_of(store.unfinished_submissions()), (std::vector<std::string>{"first", "third"}));
  ASSERT_TRUE(store.record_status(first, "Failed", StatusFinality::Final));
  EXPECT_EQ(names_of(store.unfinished_submissions()), (std::vector<std::string>{"third"}));
}

TEST(LocalStore, ListsWhatTheFiltersMatchNewestFirst) {
  StoreFixture fixture;
  auto opened = fixture.open();
  auto& store = opened.store;
  // One a day: "Alpha 100%" on 1 March … "beta_2" on 4 March.
  const std::vector<std::string> names = {"Alpha 100%", "Alpha 2", "beta", "beta_2"};
  std::vector<std::int64_t> ids;
  // The clock moves after each record, so the rows are created at 10:00 on 1, 2, 3 and 4 March, in
  // the order of names.
  for (const auto& name : names) {
    ids.push_back(record_or_fail(store, sample_submission(name)));
    fixture.now += std::chrono::hours(24);
  }
  ASSERT_TRUE(store.record_submission_id(ids[1], "service-id-2"));
  ASSERT_TRUE(store.record_status(ids[1], "Accepted", StatusFinality::Final));
  ASSERT_TRUE(store.record_status(ids[2], "Accepted", StatusFinality::Final));

  // Gives the exact creation time of the row made on that day of March: day(1) is start_time, and
  // day(3) is the moment "beta" was recorded. The filter bounds thus fall right on a row, where
  // inclusive and exclusive differ.
  const auto day = [](int number) { return start_time + std::chrono::hours(24) * (number - 1); };
  struct Case {
    std::string what;
    JournalFilter filter;
    std::vector<std::string> expected;
  };
  // As an SQL LIKE pattern, "a_" would also match the "a " in "Alpha 100%" and "Alpha 2", so
  // finding "beta_2" alone shows that the underscore is taken literally. In the range row, day(2)
  // keeps "Alpha 2" and day(4) shuts out "beta_2". In the last row the name leaves two candidates
  // and the status leaves one of them.
  const std::vector<Case> cases = {
      {"no filter", {}, {"beta_2", "beta", "Alpha 2", "Alpha 100%"}},
      {"limit", {.limit = 2}, {"beta_2", "beta"}},
      {"name piece", {.name_contains = "Alpha"}, {"Alpha 2", "Alpha 100%"}},
      {"name case", {.name_contains = "alpha"}, {}},
      {"percent is not a wildcard", {.name_contains = "100%"}, {"Alpha 100%"}},
      {"underscore is not a wildcard", {.name_contains = "a_"}, {"beta_2"}},
      {"submission id", {.submission_id = "service-id-2"}, {"Alpha 2"}},
      {"status", {.status = "Accepted"}, {"beta", "Alpha 2"}},
      {"since, inclusive", {.created_since = day(3)}, {"beta_2", "beta"}},
      {"before, exclusive", {.created_before = day(2)}, {"Alpha 100%"}},
      {"range", {.created_since = day(2), .created_before = day(4)}, {"beta", "Alpha 2"}},
      {"together", {.name_contains = "Alpha", .status = "Accepted", .created_since = day(1)}, {"Alpha 2"}},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(names_of(store.submissions(row.filter)), row.expected) << row.what;
  }
}

// Covers a file that is not a database at all. The old file must be kept under a new name, and the
// caller must be told where it went.
TEST(LocalStore, SetsADamagedFileAsideAndBeginsANewStore) {
  StoreFixture fixture;
  const std::string garbage(8192, '\x5a');
  write_file(fixture.file, garbage);
  // SQLite looks for a write-ahead log under the database's name with -wal added, so a log left
  // behind here could be picked up by the new database.
  write_file(fixture.file.string() + "-wal", "stale log");

  auto opened = fixture.open();
  ASSERT_TRUE(opened.set_aside);
  const auto moved_to = opened.set_aside->moved_to;
  // The suffix is the fixture's time in UTC without colons, so the start time gives
  // 20260301T100000Z.
  EXPECT_EQ(moved_to, fixture.scratch / "data" / "tollimerra.db.damaged-20260301T100000Z");
  EXPECT_EQ(testing::read_file(moved_to), garbage);
  // The library discards a log that does not belong to its file when it
  // reads it; what matters is that none of it is taken for the new store's.
  EXPECT_FALSE(std::filesystem::exists(fixture.file.string() + "-wal") &&
               testing::read_file(fixture.file.string() + "-wal") == "stale log");
  EXPECT_NE(opened.set_aside->message.find("damaged"), std::string::npos) << opened.set_aside->message;
  EXPECT_NE(opened.set_aside->message.find(moved_to.string()), std::string::npos) << opened.set_aside->message;

  // Setting the file aside is only half of the job: the store handed back must also take and list
  // new rows.
  const auto local_id = record_or_fail(opened.store, sample_submission("after"));
  EXPECT_EQ(names_of(opened.store.submissions({})), std::vector<std::string>{"after"});
  EXPECT_EQ(opened.store.submission(local_id)->submission_name, "after");
}

// Here the header still looks like a database and only later pages are ruined, so the damage has
// to be found by checking the contents.
TEST(LocalStore, SetsAsideADatabaseThatFailsItsCheck) {
  StoreFixture fixture;
  {
    auto opened = fixture.open();
    // The names alone come to 200 × 300 = 60000 bytes, which makes the file reach well past the
    // range that is overwritten below.
    for (int index = 0; index < 200; ++index) record_or_fail(opened.store, sample_submission(std::string(300, 'n')));
  }
  {
    // Folds the log into the file, so that the damage below is what is read.
    auto database = SqliteDatabase::open(fixture.file);
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->query("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // Overwrites the middle of the file, past its header, with noise.
  std::string bytes = testing::read_file(fixture.file);
  // The loop below writes up to index 16383, so a smaller file would be written out of bounds.
  ASSERT_GT(bytes.size(), 20000U);
  // The cast keeps the low byte of index * 7: index 8192 gives 0, 8193 gives 7, 8194 gives 14.
  for (std::size_t index = 8192; index < 16384; ++index) bytes[index] = static_cast<char>(index * 7);
  write_file(fixture.file, bytes);

  // One hour on, the name of the file set aside must end in 110000Z, which shows that the time of
  // the discovery is used.
  fixture.now += std::chrono::hours(1);
  auto reopened = fixture.open();
  ASSERT_TRUE(reopened.set_aside);
  EXPECT_EQ(reopened.set_aside->moved_to.filename(), "tollimerra.db.damaged-20260301T110000Z");
  // Rows of the damaged file are not carried over; the new store starts empty.
  EXPECT_TRUE(names_of(reopened.store.submissions({})).empty());
}

// Setting a file aside is meant for damage alone. A lock or an unusable folder must come back as
// an error, or a healthy store could be moved away.
TEST(LocalStore, FailuresThatAreNotDamageLeaveTheFileWhereItIs) {
  StoreFixture fixture;
  // A store held by another writer: recording waits, then fails as
  // Unavailable, and works once the other writer is done.
  auto opened =
      LocalStore::open(fixture.file, fixture.clock(), SqliteOptions{.busy_timeout = std::chrono::milliseconds(10)});
  ASSERT_TRUE(opened) << opened.error().text;
  // A second connection counts as another writer to SQLite even within one process, so no child
  // process is needed.
  auto other = SqliteDatabase::open(fixture.file);
  ASSERT_TRUE(other);
  {
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. The lock
    // goes when held leaves this block, and the recording after the block depends on that.
    auto held = other->begin_immediate();
    ASSERT_TRUE(held);
    auto blocked = opened->store.record_new_submission(sample_submission("blocked"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, ErrorKind::Unavailable) << blocked.error().text;
  }
  EXPECT_TRUE(opened->store.record_new_submission(sample_submission("later")));

  // A folder that cannot be made, because a file stands in its place.
  write_file(fixture.scratch / "occupied", "a file");
  auto unreachable = LocalStore::open(fixture.scratch / "occupied" / "tollimerra.db", fixture.clock());
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, ErrorKind::FileSystem) << unreachable.error().text;
  // The file that blocks the folder must be neither moved nor replaced.
  EXPECT_EQ(testing::read_file(fixture.scratch / "occupied"), "a file");
}

// Reads the file with a program that shares no code with the store, while the store still has it
// open.
TEST(LocalStore, TheSqliteToolReadsWhatTheStoreWrote) {
  StoreFixture fixture;
  auto opened = fixture.open();
  auto& store = opened.store;
  // Both kinds of quotes are in the name: the single one would break a statement pasted together
  // from text, and the double ones need escaping in JSON.
  const auto local_id = record_or_fail(store, sample_submission("It's \"quoted\""));
  ASSERT_TRUE(store.record_submission_id(local_id, "service-id"));
  ASSERT_TRUE(store.record_developer_log(local_id, R"({"findings":[{"severity":"error"}]})"));

  const auto rows = Json::parse(testing::run_tool(
      "sqlite3", {"-readonly", "-json", fixture.file.string(),
                  "SELECT local_id, file_size, submission_name, submission_id, status, created_at, "
                  "json_extract(developer_log, '$.findings[0].severity') AS severity FROM submission_journal"}));
  ASSERT_EQ(rows.size(), 1U) << rows.dump();
  EXPECT_EQ(rows[0]["local_id"], local_id);
  EXPECT_EQ(rows[0]["file_size"], 123456789012);
  EXPECT_EQ(rows[0]["submission_name"], "It's \"quoted\"");
  EXPECT_EQ(rows[0]["submission_id"], "service-id");
  EXPECT_EQ(rows[0]["status"], "Preparing");
  EXPECT_EQ(rows[0]["created_at"], "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(rows[0]["severity"], "error");

  const auto settings = testing::run_tool(
      "sqlite3",
      {"-readonly", fixture.file.string(), "PRAGMA journal_mode; PRAGMA user_version; PRAGMA integrity_check"});
  EXPECT_EQ(settings, "wal\n" + std::to_string(LocalStore::schema_version) + "\nok\n");
}

// Runs `work` in `count` child processes that start at the same moment
// (they wait on a pipe until it is closed) and answers their exit statuses,
// -1 for one that did not exit normally.
std::vector<int> run_at_once(int count, const std::function<int(int)>& work) {
  std::array<int, 2> start_signal{};
  // An expectation rather than an assertion, since this function returns a value.
  EXPECT_EQ(::pipe(start_signal.data()), 0);
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t child = ::fork();
    // The child must first close its copy of the writing end, or its own read would never see the
    // end of the pipe. It leaves through _exit, so that it runs no destructors or exit handlers of
    // the parent, such as those of the scratch folder that the other children still use.
    if (child == 0) {
      ::close(start_signal[1]);
      char ignored = 0;
      // Nothing is ever written to the pipe. The read blocks until the last writing end is closed,
      // then returns 0 and ends the loop.
      while (::read(start_signal[0], &ignored, 1) > 0) {
      }
      ::_exit(work(index));
    }
    EXPECT_GE(child, 0);
    // A failed fork gives -1, which must not reach waitpid, where -1 means any child.
    if (child > 0) children.push_back(child);
  }
  ::close(start_signal[0]);
  ::close(start_signal[1]);
  // The children are released by the parent closing its writing end just above. Statuses are
  // collected in the order of forking, not of finishing.
  std::vector<int> statuses;
  for (const pid_t child : children) {
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}

// A child's work: opens the store and records one submission. Exits 0 when
// it did, 2 when it did after setting a damaged file aside, 1 when it failed
// (telling why on its standard error).
int open_and_record(const std::filesystem::path& file, int writer) {
  // Uses the real clock, since a child has only a copy of the fixture's time.
  auto opened = LocalStore::open(file, [] { return system_clock::now(); });
  // A failed open is turned into the same result type as a failed recording, so one check below
  // handles both.
  auto recorded = opened ? opened->store.record_new_submission(sample_submission("writer " + std::to_string(writer)))
                         : Result<std::int64_t>(std::unexpected(opened.error()));
  if (!recorded) {
    std::fputs((recorded.error().text + "\n").c_str(), stderr);
    return 1;
  }
  // opened can be read here, because recorded succeeds only when the open did.
  return opened->set_aside ? 2 : 0;
}

// Checks what the children left, once they are done. The row count finds lost or extra rows, the
// names find one writer recorded twice in place of another, and the ids find a number given out
// twice.
void expect_one_row_per_writer(StoreFixture& fixture, int writers) {
  auto opened = fixture.open();
  EXPECT_FALSE(opened.set_aside);
  // The limit is stated so that it lies well above the number of writers and cuts nothing off.
  auto all = opened.store.submissions({.limit = 1000});
  ASSERT_TRUE(all) << all.error().text;
  std::set<std::string> names;
  std::set<std::int64_t> ids;
  for (const auto& submission : *all) {
    names.insert(submission.submission_name);
    ids.insert(submission.local_id);
  }
  EXPECT_EQ(all->size(), static_cast<std::size_t>(writers));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(writers));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(writers));
}

// No file exists at the start, so the children compete to create the schema as well as to insert
// rows.
TEST(LocalStore, ManyProcessesCreatingAndRecordingAtOnceLoseNothing) {
  StoreFixture fixture;
  constexpr int writers = 20;
  const auto statuses = run_at_once(writers, [&](int writer) { return open_and_record(fixture.file, writer); });
  EXPECT_EQ(statuses, std::vector<int>(writers, 0));
  expect_one_row_per_writer(fixture, writers);
}

TEST(LocalStore, ManyProcessesFindingOneDamagedFileSetItAsideOnce) {
  StoreFixture fixture;
  write_file(fixture.file, std::string(8192, '\x5a'));
  constexpr int writers = 12;
  auto statuses = run_at_once(writers, [&](int writer) { return open_and_record(fixture.file, writer); });
  // Which child finds the damage first is a matter of chance, so the statuses are sorted: eleven
  // zeros, then one 2.
  std::sort(statuses.begin(), statuses.end());
  std::vector<int> expected(writers, 0);
  expected.back() = 2;
  EXPECT_EQ(statuses, expected);
  std::vector<std::string> set_aside;
  // Also counts the files on disk, since a second set-aside might have happened without any child
  // reporting it.
  for (const auto& entry : std::filesystem::directory_iterator(fixture.scratch / "data")) {
    const auto name = entry.path().filename().string();
    if (name.find(".damaged-") != std::string::npos) set_aside.push_back(name);
  }
  EXPECT_EQ(set_aside.size(), 1U) << ::testing::PrintToString(set_aside);
  expect_one_row_per_writer(fixture, writers);
}

}  // namespace
}  // namespace tollimerra::history

namespace tollimerra::history {
namespace {

using testing::ChildResult;
using testing::run_child;

// A pending submission is taken up by one process only, and only once the
// process that worked on it is gone.
TEST(LocalStoreClaims, OnlyAProcessWhoseOwnerIsGoneClaimsAPendingSubmission) {
  StoreFixture fixture;
  auto opened = fixture.open();
  LocalStore& store = opened.store;
  NewJournalSubmission owned = sample_submission("Owned");
  // The process numbers are made up. Whether one is running is answered by the table below, so no
  // real process is involved.
  owned.owner_process = 100;
  const std::int64_t local_id = record_or_fail(store, owned);
  const std::int64_t unowned = record_or_fail(store, sample_submission("Unowned"));
  const std::int64_t ended = record_or_fail(store, sample_submission("Ended"));
  ASSERT_TRUE(store.record_status(ended, "Accepted", StatusFinality::Final));

  // The rows run in order against one store, and a claim changes the owner that the next row
  // meets.
  struct Row {
    const char* name;
    std::int64_t local_id;
    std::uint32_t claimer;
    std::set<std::uint32_t> running;
    bool claimed;
    std::optional<std::uint32_t> owner_after;
  };
  // "Owned" starts with owner 100. Process 200 is turned away while 100 runs, 100 may claim its
  // own submission again, and once 100 is missing from the running set 200 takes over. A final
  // submission is refused although it has no owner.
  const std::vector<Row> rows = {
      {"its owner still runs", local_id, 200, {100, 200}, false, 100},
      {"the owner itself", local_id, 100, {100}, true, 100},
      {"its owner is gone", local_id, 200, {200}, true, 200},
      {"no owner was known", unowned, 300, {300}, true, 300},
      {"a final one is never taken up", ended, 300, {300}, false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto claimed =
        store.claim(row.local_id, row.claimer, [&](std::uint32_t process) { return row.running.contains(process); });
    // Being turned away is a successful call that answers false, not an error.
    ASSERT_TRUE(claimed) << claimed.error().text;
    EXPECT_EQ(*claimed, row.claimed);
    EXPECT_EQ(store.submission(row.local_id)->owner_process, row.owner_after);
  }
}

// A store of the first schema is brought to the current one with its rows
// kept, which have no owner.
TEST(LocalStoreClaims, AStoreOfTheFirstSchemaKeepsItsRowsWithoutOwners) {
  StoreFixture fixture;
  // The sqlite3 tool creates a missing file but not a missing folder.
  std::filesystem::create_directories(fixture.file.parent_path());
  // The first schema is spelled out here rather than taken from the store, so later schema changes
  // cannot alter the starting point. The table has no owner column, and the row leaves
  // status_final at its default 0, so it counts as unfinished.
  const ChildResult made = run_child(
      {"sqlite3", fixture.file.string(),
       "CREATE TABLE submission_journal (local_id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL, "
       "file_size INTEGER NOT NULL, file_sha256 TEXT NOT NULL, submission_name TEXT NOT NULL, key_id TEXT NOT "
       "NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, submission_id TEXT, upload_state TEXT NOT NULL "
       "DEFAULT 'none', multipart_upload_id TEXT NOT NULL DEFAULT '', upload_parts_done TEXT NOT NULL DEFAULT "
       "'[]', credentials_expire_at TEXT, status TEXT NOT NULL, status_final INTEGER NOT NULL DEFAULT 0, "
       "developer_log TEXT); INSERT INTO submission_journal (file_path, file_size, file_sha256, submission_name, "
       "key_id, created_at, updated_at, status) VALUES ('/a.zip', 1, 'ab', 'a.zip', 'K', "
       "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 'Preparing'); PRAGMA user_version = 1;"});
  ASSERT_EQ(made.exit_status, 0) << made.standard_error;

  auto opened = fixture.open();
  auto pending = opened.store.unfinished_submissions();
  ASSERT_TRUE(pending) << pending.error().text;
  ASSERT_EQ(pending->size(), 1U);
  EXPECT_EQ(pending->front().submission_name, "a.zip");
  EXPECT_EQ(pending->front().owner_process, std::nullopt);
  // The tool sees the new version while the store is open, so the upgrade has been committed to
  // the file.
  EXPECT_EQ(run_child({"sqlite3", fixture.file.string(), "PRAGMA user_version"}).standard_output,
            std::to_string(LocalStore::schema_version) + "\n");
}

}  // namespace
}  // namespace tollimerra::history
