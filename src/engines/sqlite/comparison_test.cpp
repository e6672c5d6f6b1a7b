/*
 * Checks the comparison from file to result on databases that each test builds in a folder of its
 * own, from SQL or from raw bytes. The fixture opens both files and runs the driver under chosen
 * limits; its split check reads a pair once in one walk, then again in two, three and five key
 * ranges, and wants equal results. Other tests damage files, leave changes in the write-ahead log,
 * write during a comparison or end a child process by a signal. The last ones call the text order,
 * key order and query helpers directly.
 */
#include "engines/sqlite/comparison.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engines/sqlite/rows.hpp"

namespace quorvel::comparison::sqlite {
namespace {

namespace fs = std::filesystem;

// Everything a caller reads of a comparison, to tell two runs apart.
void expect_same_result(const DatabaseComparisonResult& a, const DatabaseComparisonResult& b) {
  EXPECT_EQ(a.result.differences, b.result.differences);
  EXPECT_EQ(a.result.summary, b.result.summary);
  EXPECT_EQ(a.result.warnings, b.result.warnings);
  EXPECT_EQ(a.result.notes, b.result.notes);
  // Must stop on unequal sizes, because the loop below indexes both lists with one counter.
  ASSERT_EQ(a.tables.size(), b.tables.size());
  for (std::size_t i = 0; i < a.tables.size(); ++i) {
    const DatabaseTable& x = a.tables[i];
    const DatabaseTable& y = b.tables[i];
    EXPECT_EQ(x.left_rows, y.left_rows);
    EXPECT_EQ(x.right_rows, y.right_rows);
    EXPECT_EQ(x.same_rows, y.same_rows);
    EXPECT_EQ(x.unlisted_rows, y.unlisted_rows);
    EXPECT_EQ(x.difference_ids, y.difference_ids);
    EXPECT_EQ(x.status, y.status);
    // Stops for the same reason as above: the inner loop reads both row lists at r.
    ASSERT_EQ(x.rows.size(), y.rows.size());
    for (std::size_t r = 0; r < x.rows.size(); ++r) {
      EXPECT_EQ(x.rows[r].kind, y.rows[r].kind);
      EXPECT_EQ(x.rows[r].difference, y.rows[r].difference);
      EXPECT_EQ(x.rows[r].changed, y.rows[r].changed);
      // With row cells turned off both sides are empty optionals, which compare equal, so the
      // check holds under either setting.
      EXPECT_EQ(x.rows[r].left, y.rows[r].left);
      EXPECT_EQ(x.rows[r].right, y.rows[r].right);
    }
  }
}

// The limits with every table read in one walk, or split wherever it can be.
Limits read_whole(Limits limits) {
  // No table has this many rows, so the row threshold for a split is not reached.
  limits.split_rows = UINT64_MAX;
  return limits;
}
Limits split_anywhere(Limits limits, std::size_t ranges = 3) {
  // Lowers both thresholds to one, so neither the small test tables nor the number of cores on the
  // machine keeps a table from being split.
  limits.split_rows = 1;
  limits.split_cores = 1;
  limits.split_ranges = ranges;
  return limits;
}

class SqliteComparison : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep apart tests that run at the same time.
    folder_ = fs::temp_directory_path() /
              ("quorvel-sqlite-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have ended before its TearDown, so leftovers go
    // first; otherwise CREATE TABLE would meet a file that already has the table.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A database built from SQL; statements in `logged` stay in its write-ahead log.
  fs::path database(const std::string& name, const std::string& sql, const std::string& logged = {}) {
    const fs::path path = folder_ / name;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (!logged.empty()) {
      EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
      // SQLite normally moves the log into the database file when the last connection closes.
      // Turning that off is what leaves the logged statements in the log.
      sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (!logged.empty()) {
      // Moves the rows of `sql` into the database file and empties the log, so that the log
      // afterwards holds nothing but the `logged` statements.
      sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
      EXPECT_EQ(sqlite3_exec(db, logged.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
    return path;
  }

  fs::path file(const std::string& name, std::string_view bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::expected<DatabaseComparisonResult, errors::AppError> compare(const fs::path& a, const fs::path& b,
                                                                    Limits limits = {}, bool cancelled = false) {
    // The flag names the side: false opens the left database, true the right one, and error
    // messages start with that side.
    auto left = OpenDatabase::open(a, false);
    auto right = OpenDatabase::open(b, true);
    EXPECT_TRUE(left && right);
    const std::atomic<bool> cancel{cancelled};
    return compare_open(*left, *right, limits, cancel);
  }

  // Both sides opened with TMPDIR set to a new folder `temporary`, where their private copies go.
  std::pair<std::expected<OpenDatabase, errors::AppError>, std::expected<OpenDatabase, errors::AppError>>
  open_with_copies_in(const fs::path& temporary, const fs::path& a, const fs::path& b) {
    fs::create_directory(temporary);
    const char* saved = std::getenv("TMPDIR");
    // Copied before setenv, since changing the environment may invalidate the text that getenv
    // pointed to.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    auto left = OpenDatabase::open(a, false);
    auto right = OpenDatabase::open(b, true);
    // Both databases are open by now, so the rest of the test runs with the earlier TMPDIR again,
    // or with none if it was unset.
    if (saved != nullptr) setenv("TMPDIR", restore.c_str(), 1);
    else unsetenv("TMPDIR");
    return {std::move(left), std::move(right)};
  }

  // Whether table t is read in two ranges under limits that split wherever they can.
  bool splits(const fs::path& a, const fs::path& b, const RowKey& key, Limits limits = {}) {
    auto left = OpenDatabase::open(a, false);
    auto right = OpenDatabase::open(b, true);
    EXPECT_TRUE(left && right);
    const std::atomic<bool> cancel{false};
    const RowWalk walk{*left, *right, left->schema.tables.at("t"), right->schema.tables.at("t"), key, cancel};
    // Asks for the default of three ranges. The caller's own row limit stays in force, since a
    // table beyond it must be read whole.
    auto split = split_keys(walk, split_anywhere(limits));
    EXPECT_TRUE(split);
    // An empty list of split keys means that the table is read in one walk. An error also gives
    // false, after the check above has failed the test.
    return split && !split->empty();
  }

  // The comparison split wherever it can be, in two, three and five ranges, each checked to give
  // what one walk gives.
  std::optional<DatabaseComparisonResult> split_alike(const fs::path& a, const fs::path& b, Limits limits = {}) {
    // Both runs share the caller's listing and row limits and differ only in the split settings,
    // so a cap must cut at the same row however the table is read.
    auto whole = compare(a, b, read_whole(limits));
    EXPECT_TRUE(whole);
    if (!whole) return std::nullopt;
    std::optional<DatabaseComparisonResult> last;
    // The result of the last count, five ranges, is handed back so that callers can check its
    // numbers too.
    for (const std::size_t ranges : {2, 3, 5}) {
      SCOPED_TRACE(ranges);
      auto split = compare(a, b, split_anywhere(limits, ranges));
      EXPECT_TRUE(split);
      if (!split) return std::nullopt;
      // Compares against the same whole run each time, so the three range counts also agree with
      // one another.
      expect_same_result(*whole, *split);
      last = std::move(*split);
    }
    return last;
  }

  fs::path folder_;
};

TEST_F(SqliteComparison, IdenticalDatabasesHaveOneSameEntryPerTableAndView) {
  // Table b is created first, yet A comes first in the result, and the view follows both tables.
  // Three entries also show that equal settings add no database entry.
  const std::string sql = "CREATE TABLE b(x); CREATE TABLE A(y); INSERT INTO b VALUES(1); CREATE VIEW v AS SELECT 1;";
  auto result = compare(database("a.db", sql), database("b.db", sql));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->result.differences.empty());
  EXPECT_TRUE(result->result.warnings.empty());
  EXPECT_EQ(result->result.summary, domain::ComparisonSummary{});
  ASSERT_EQ(result->tables.size(), 3u);
  EXPECT_EQ(result->tables[0].name, "A");
  EXPECT_EQ(result->tables[1].left_rows, 1u);
  EXPECT_EQ(result->tables[2].kind, DatabaseTable::Kind::View);
  for (const auto& table : result->tables) EXPECT_EQ(table.status, DatabaseTable::Status::Same);
}

TEST_F(SqliteComparison, SettingsGoToTheDatabaseEntryAndOrphanObjectsFollow) {
  // Only the left file has a user_version and an index. The setting becomes difference 0 in the
  // database entry at the front, and the removed index becomes difference 1 under table t.
  const auto a = database("a.db", "PRAGMA user_version=1; CREATE TABLE t(x); CREATE INDEX i ON t(x);");
  const auto b = database("b.db", "CREATE TABLE t(x);");
  auto result = compare(a, b);
  ASSERT_TRUE(result);
  ASSERT_GE(result->tables.size(), 2u);
  EXPECT_EQ(result->tables[0].kind, DatabaseTable::Kind::Database);
  EXPECT_EQ(result->tables[0].difference_ids, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(result->tables[1].difference_ids, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(result->result.differences[1].description, "Index i removed");
}

TEST_F(SqliteComparison, RowsInKeyOrder) {
  const auto a = database("a.db", "CREATE TABLE t(k INTEGER PRIMARY KEY, v); INSERT INTO t VALUES(1,'a'),(2,'b'),(3,'c');");
  const auto b = database("b.db", "CREATE TABLE t(k INTEGER PRIMARY KEY, v); INSERT INTO t VALUES(2,'b'),(3,'c'),(4,'d');");
  auto result = compare(a, b);
  ASSERT_TRUE(result);
  const DatabaseTable& table = result->tables.at(0);
  // Keys 2 and 3 match, key 1 is only on the left and key 4 only on the right, so each side has
  // three rows and two of them are the same.
  EXPECT_EQ(table.same_rows, 2u);
  EXPECT_EQ(table.left_rows, 3u);
  EXPECT_EQ(table.right_rows, 3u);
  // SQLite makes k another name of the rowid, but the table declares it as its key, so the rows
  // count as matched by k.
  EXPECT_EQ(table.matched_by_rowid, false);
  EXPECT_EQ(table.key_columns, (std::vector<std::string>{"k"}));
  EXPECT_EQ(table.status, DatabaseTable::Status::Changed);
  ASSERT_EQ(result->result.differences.size(), 2u);
  EXPECT_EQ(result->result.differences[0].description, "Table t: row k = 1 removed");
  EXPECT_EQ(result->result.differences[1].description, "Table t: row k = 4 added");
}

TEST_F(SqliteComparison, ListingCapsAndTheRowLimit) {
  const auto a = database("a.db", "CREATE TABLE t(k INTEGER PRIMARY KEY); INSERT INTO t VALUES(1),(2),(3),(4),(5);");
  const auto b = database("b.db", "PRAGMA user_version=2; CREATE TABLE t(k INTEGER PRIMARY KEY);");
  // Six differences exist: the setting and five removed rows. With room for three, the setting and
  // two rows are listed and three rows stay unlisted, while the summary still counts all five
  // removals.
  auto listed = compare(a, b, Limits{1'000'000, 3, 8'000'000});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->result.differences.size(), 3u);
  EXPECT_EQ(listed->result.summary.removed, 5u);
  EXPECT_EQ(listed->result.notes.back(), "Showing the first 3 of 6 database differences");
  EXPECT_EQ(listed->tables.at(1).unlisted_rows, 3u);
  // A row limit of 2 ends the reading after keys 1 and 2, so the summary counts two removals and a
  // warning tells why.
  auto capped = compare(a, b, Limits{2, 20'000, 8'000'000});
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->result.warnings,
            (std::vector<std::string>{"Table t: only its first 2 rows of each database, in key order, were compared"}));
  EXPECT_EQ(capped->result.summary.removed, 2u);
}

TEST_F(SqliteComparison, ManyRowsAreWalkedInOrderAcrossReadingBatches) {
  // Both sides are read ahead in batches; rows, counts and caps must not depend on where a batch ends.
  const std::string table =
      "CREATE TABLE t(k INTEGER PRIMARY KEY, v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 1000) INSERT INTO t SELECT i, 'v' || i FROM n;";
  const auto a = database("a.db", table);
  // Keys 300, 600 and 900 change, 257 goes and 1001 comes. That leaves 1,000 - 3 - 1 = 996 equal
  // rows, and the right side still has 1,000.
  const auto b = database("b.db", table + "UPDATE t SET v = 'w' WHERE k % 300 = 0; DELETE FROM t WHERE k = 257; "
                                          "INSERT INTO t VALUES(1001, 'new');");
  Limits without_cells;
  // Runs the same check without row cells: counts and row kinds must not change, only the stored
  // cells are absent.
  without_cells.row_cells = false;
  for (const Limits& limits : {Limits{}, without_cells}) {
    auto result = compare(a, b, limits);
    ASSERT_TRUE(result);
    const DatabaseTable& record = result->tables.at(0);
    EXPECT_EQ(record.left_rows, 1000u);
    EXPECT_EQ(record.right_rows, 1000u);
    EXPECT_EQ(record.same_rows, 996u);
    EXPECT_EQ(result->result.summary.changed, 3u);
    EXPECT_EQ(result->result.summary.removed, 1u);
    EXPECT_EQ(result->result.summary.added, 1u);
    ASSERT_EQ(record.rows.size(), 5u);
    // Key 257 comes before 300, so the removal is the first row listed and the change of key 300
    // the second.
    EXPECT_EQ(record.rows[0].kind, ChangeKind::Removed);
    EXPECT_EQ(record.rows[0].left.has_value(), limits.row_cells);
    // Column 0 is the key and column 1 is v, the only column the update touches.
    EXPECT_EQ(record.rows[1].changed, (std::vector<std::size_t>{1}));
  }
  // The first 700 rows of either side take in 257, 300 and 600 but not 900 or 1001, hence two
  // changes and one removal.
  auto capped = compare(a, b, Limits{700, 20'000, 8'000'000});
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->result.warnings,
            (std::vector<std::string>{"Table t: only its first 700 rows of each database, in key order, were compared"}));
  EXPECT_EQ(capped->result.summary.changed, 2u);
  EXPECT_EQ(capped->result.summary.removed, 1u);
}

TEST_F(SqliteComparison, TablesReadInTwoKeyRangesAtOnceGiveWhatOneWalkGives) {
  // 3,000 rows under each key, changed, removed and added on both sides of the middle, at the ends
  // and at the split itself; listing limits met in either range.
  const std::string n = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) ";
  // `k` is the key column, `middle` an SQL expression for a key halfway and `top` a key above all
  // others. With middle 1501 and top 3001, rows 1501 and 1502 change, 1500 goes, and 3001 and 3002
  // are added past the old end. Every 97th key changes as well, which spreads edits over all
  // ranges.
  const auto integer_edits = [](const std::string& k, const std::string& middle, const std::string& top) {
    return "UPDATE t SET v = 'w' || v WHERE (" + k + " % 97 = 0) OR " + k + " IN (" + middle + ", " + middle +
           " + 1); DELETE FROM t WHERE " + k + " IN (1, 1400, " + middle + " - 1, 2999); INSERT INTO t(" + k +
           ", v) VALUES (" + top + ", 'new'), (" + top + " + 1, 'newer');";
  };
  // Tables with a column `i` numbering the rows 1 to 3,000 whatever their key.
  const std::string by_number =
      "UPDATE t SET v = 'w' || v WHERE i % 97 = 0 OR i IN (1500, 1501); DELETE FROM t WHERE i IN (1, 1400, 1499, 2999);";
  // `key` tells the walk which columns pair the rows, by position on each side; its first field is
  // true when the rowid does so.
  struct Case {
    std::string name;
    std::string table;
    std::string edits;
    RowKey key;
  };
  // In the case with keys at both ends, the distance from the least to the greatest key does not
  // fit a signed 64-bit integer, so a middle found by plain subtraction would overflow. For the
  // text key, 3001 is prime, so (i * 7919) % 3001 gives each number from 1 to 3,000 once, in
  // scrambled order: rows are stored in another order than their keys. In the case with two
  // columns only seven first values exist, so a useful split key needs the second column too.
  const std::vector<Case> cases = {
      {"integer key",
       "CREATE TABLE t(k INTEGER PRIMARY KEY, v, blob);" + n + "INSERT INTO t SELECT i, 'v' || i, zeroblob(i % 5) FROM n;",
       integer_edits("k", "1501", "3001"), RowKey{false, {0}, {0}}},
      {"rowid", "CREATE TABLE t(v, blob);" + n + "INSERT INTO t(rowid, v, blob) SELECT i, 'v' || i, x'00' FROM n;",
       integer_edits("rowid", "1501", "3001"), RowKey{true, {0}, {0}}},
      {"sparse keys",
       "CREATE TABLE t(k INTEGER PRIMARY KEY, v);" + n + "INSERT INTO t SELECT i * 1000000007 - 4000000000000, 'v' || i FROM n;",
       integer_edits("k", "1500 * 1000000007 - 4000000000000", "9223372036854775000"), RowKey{false, {0}, {0}}},
      {"keys at both ends of the integers",
       "CREATE TABLE t(k INTEGER PRIMARY KEY, v);" + n +
           "INSERT INTO t SELECT (i - 1500) * 3074457345618258, 'v' || i FROM n; INSERT INTO t VALUES(-9223372036854775808, "
           "'least');",
       integer_edits("k", "0", "9223372036854775806"), RowKey{false, {0}, {0}}},
      {"text key", "CREATE TABLE t(code TEXT PRIMARY KEY, v, i);" + n +
                       "INSERT INTO t SELECT printf('c%05d', (i * 7919) % 3001), 'v' || i, (i * 7919) % 3001 FROM n;",
       by_number + "INSERT INTO t VALUES('c', 'first', 0), ('d', 'last', 9000);", RowKey{false, {0}, {0}}},
      {"text key without rowid",
       "CREATE TABLE t(code TEXT PRIMARY KEY, v, i) WITHOUT ROWID;" + n +
           "INSERT INTO t SELECT printf('c%05d', i), 'v' || i, i FROM n;",
       by_number + "INSERT INTO t VALUES('c01500!', 'between', 0);", RowKey{false, {0}, {0}}},
      {"two key columns, the first shared by many rows",
       "CREATE TABLE t(a TEXT, b INTEGER, v, i, PRIMARY KEY(a, b));" + n +
           "INSERT INTO t SELECT 'g' || (i % 7), i, 'v' || i, i FROM n;",
       by_number + "INSERT INTO t VALUES('g3', 5000, 'new', 0), ('zz', 1, 'new', 0);", RowKey{false, {0, 1}, {0, 1}}},
      {"keys of every storage class",
       "CREATE TABLE t(k PRIMARY KEY, v, i);" + n +
           "INSERT INTO t SELECT CASE i % 4 WHEN 0 THEN i WHEN 1 THEN i + 0.5 WHEN 2 THEN 'k' || i ELSE CAST('b' || i AS "
           "BLOB) END, 'v' || i, i FROM n;",
       by_number + "INSERT INTO t VALUES(-1, 'least', 0), (x'ffff', 'most', 0);", RowKey{false, {0}, {0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = database(c.name + "-a.db", c.table);
    const auto b = database(c.name + "-b.db", c.table + c.edits);
    // Shows first that the table really splits; otherwise the next check would compare one whole
    // walk with another.
    EXPECT_TRUE(splits(a, b, c.key));
    // The values are the listing cap, the byte cap and whether row cells are kept. Caps of 10 and
    // 40 rows and of 9,000 bytes are small enough to be met partway through a table of 3,000 rows.
    for (const auto& [listed, bytes, cells] : {std::tuple<std::uint64_t, std::uint64_t, bool>{20'000, 8'000'000, true},
                                              {20'000, 8'000'000, false}, {10, 8'000'000, true}, {40, 8'000'000, true},
                                              {20'000, 9'000, true}}) {
      SCOPED_TRACE(listed);
      const auto split = split_alike(a, b, Limits{1'000'000, listed, bytes, cells});
      ASSERT_TRUE(split);
      // Where the keys or column i number the rows, 30 multiples of 97 and the two rows at the
      // middle make 32 changes. The summary has to count them even when only 10 are listed.
      EXPECT_GT(split->result.summary.changed, 30u);
    }
  }
}

TEST_F(SqliteComparison, ASplitTableWhoseChangesAreInTheLogIsReadThroughTheCopyOnBothConnections) {
  const std::string table =
      "CREATE TABLE t(k INTEGER PRIMARY KEY, v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < 2000) INSERT INTO t SELECT i, 'v' || i FROM n;";
  const auto a = database("a.db", table);
  // Only the right side has a log. Its edits lie in both halves of the keys, so a range that read
  // the bare database file would miss some of them.
  const auto b = database("b.db", table, "UPDATE t SET v = 'w' WHERE k IN (10, 1500, 1999); DELETE FROM t WHERE k = 1001;");
  // A write-ahead log begins with a 32-byte header, so a longer file holds at least some logged
  // content.
  ASSERT_GT(fs::file_size(b.string() + "-wal"), 32u);
  const fs::path temporary = folder_ / "tmp";
  auto [left, right] = open_with_copies_in(temporary, a, b);
  ASSERT_TRUE(left && right);
  // The logged changes can be seen only through the copy, so the test needs one to exist before it
  // compares.
  ASSERT_TRUE(right->private_copy.has_value());
  auto split = compare_cancellable(std::move(*left), std::move(*right), split_anywhere({}));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->result.summary.changed, 3u);
  EXPECT_EQ(split->result.summary.removed, 1u);
  EXPECT_EQ(split->tables.at(0).right_rows, 1999u);
  // The worker releases the databases before the call returns, and the copy folder goes with them.
  EXPECT_TRUE(fs::is_empty(temporary));
  // Opened anew, because the first pair was moved into the comparison and released there.
  auto whole = compare(a, b, read_whole({}));
  ASSERT_TRUE(whole);
  expect_same_result(*whole, *split);
}

TEST_F(SqliteComparison, TheConnectionsOfOneSplitTableServeTheNext) {
  std::string tables;
  for (const char* name : {"t", "u", "w"})
    tables += std::string("CREATE TABLE ") + name + "(k INTEGER PRIMARY KEY, v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL " +
              "SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO " + name + " SELECT i, 'v' || i FROM n;";
  const auto a = database("a.db", tables);
  const auto b = database("b.db", tables + "UPDATE t SET v = 'x' WHERE k = 2500; DELETE FROM w WHERE k = 10;");
  auto left = OpenDatabase::open(a, false);
  auto right = OpenDatabase::open(b, true);
  ASSERT_TRUE(left && right);
  const std::atomic<bool> cancel{false};
  // Calls the driver directly so that both databases are still there afterwards and their
  // connections can be counted.
  auto split = compare_open(*left, *right, split_anywhere({}, 3), cancel);
  ASSERT_TRUE(split);
  // Three ranges take three connections a side: the database's own and two more. Still having two
  // spares after three tables means that they were used again and not opened for each table.
  EXPECT_EQ(left->spare_connections.size(), 2u);
  EXPECT_EQ(right->spare_connections.size(), 2u);
  auto whole = compare(a, b, read_whole({}));
  ASSERT_TRUE(whole);
  // Table u has no edits, so the one change comes from t and the one removal from w.
  EXPECT_EQ(whole->result.summary.changed, 1u);
  EXPECT_EQ(whole->result.summary.removed, 1u);
  expect_same_result(*whole, *split);
}

TEST_F(SqliteComparison, RandomTablesGiveTheSameResultWhetherSplitOrNot) {
  // Keys of random classes and spread, random edits on the right, random listing limits.
  std::mt19937 random(20261220);
  // The spelling matters in SQLite: only INTEGER PRIMARY KEY makes k the rowid. INT PRIMARY KEY is
  // an ordinary column with an index of its own, and a bare PRIMARY KEY takes values of any
  // storage class.
  const std::vector<std::string> kinds = {"INTEGER PRIMARY KEY", "TEXT PRIMARY KEY", "PRIMARY KEY", "INT PRIMARY KEY"};
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const std::string kind = kinds[random() % kinds.size()];
    // About one round in five has no declared key, so its rows can only be paired by rowid.
    const bool no_key = random() % 5 == 0;
    std::string table = no_key ? "CREATE TABLE t(k, v);" : "CREATE TABLE t(k " + kind + ", v);";
    std::string left = "BEGIN;" + table;
    std::string right = "BEGIN;" + table;
    const int rows = 50 + static_cast<int>(random() % 600);
    const std::int64_t step = 1 + static_cast<std::int64_t>(random() % 1000);
    for (int i = 0; i < rows; ++i) {
      std::string key;
      // 100003 is prime and i stays below 650, so these text keys are unique but not in the order
      // of insertion. Untyped keys take turns by i % 3: integer, text, real.
      if (kind.starts_with("TEXT")) key = "'k" + std::to_string((i * 7919) % 100003) + "'";
      else if (kind == "PRIMARY KEY" && i % 3 == 1) key = "'t" + std::to_string(i) + "'";
      else if (kind == "PRIMARY KEY" && i % 3 == 2) key = std::to_string(i * step) + ".5";
      else key = std::to_string(i * step - 5000);
      // Without a key the rowid is written out, so leaving a row out on the right does not shift
      // the rowids of the rows after it.
      const std::string insert = no_key ? "INSERT INTO t(rowid, k, v) VALUES(" + std::to_string(i * step + 1) + ", " + key
                                        : "INSERT INTO t(k, v) VALUES(" + key;
      left += insert + ", " + std::to_string(i) + ");";
      // Of 20 outcomes, 0 leaves the row out on the right, 1 changes its value and 2 adds another
      // row after it, unless the key is declared INT or INTEGER. The others copy the row as it is.
      const auto roll = random() % 20;
      if (roll == 0) continue;
      right += insert + ", " + std::to_string(roll == 1 ? i + 1 : i) + ");";
      if (roll == 2 && !kind.starts_with("INT")) right += "INSERT INTO t(k, v) VALUES('extra" + std::to_string(i) + "', 0);";
    }
    const auto a = database(std::to_string(round) + "-a.db", left + "COMMIT;");
    const auto b = database(std::to_string(round) + "-b.db", right + "COMMIT;");
    // Between 1 and 60 listed differences and 2,000 to 21,999 bytes, so the caps fall at different
    // places from round to round.
    const std::uint64_t listed = 1 + random() % 60;
    const std::uint64_t bytes = 2'000 + random() % 20'000;
    EXPECT_TRUE(split_alike(a, b, Limits{1'000'000, listed, bytes, random() % 2 == 0}));
  }
}

TEST_F(SqliteComparison, PagesThatDisagreeWithTheirDividingKeysAreDamagedWhenATableIsSplit) {
  // A file whose table pages hold rowids outside their parent's dividing keys: read from the start
  // its rows come in order, but the seek to a split key lands elsewhere than the range before it
  // ends, which only damaged pages do.
  const std::string hex =
      "53514c69746520666f726d617420330002000101004020200000000800000004000000000000000000000004000000040000000000000000"
      "00000001000000070000000000000000000000000000000000000000000000000000000000000008002e63010d00000003014c0001b80194"
      "014c000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000046030617"
      "0f0f017d7461626c65676704435245415445205441424c452067286120494e542c206220494e542047454e45524154454420414c57415953"
      "204153202861202a20322929220206170f0f01357461626c656e6e03435245415445205441424c45206e28612c206229460106170f0f017d"
      "7461626c656b6b02435245415445205441424c45206b28612c20622c20632c205052494d415259204b455928622c2061292920574954484f"
      "555420524f5749440a0000000301e30001fa01eb01e300000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000059000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000007040f01017902030e040f0701"
      "683ff80000000000000000005b0900780d0000000201f50001fb01f500000000000000000000000000000000000000000000000a00000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000ca000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000908d926d6174f30000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000b60000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000004020300010203010300090d0000000201f70001fc01f70000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000737a"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000400000000000000000000000000000000000000000000000000000000000000000000000410000000000000000000000000000"
      "030202010202010209";
  std::string bytes;
  // Each pair of hex digits becomes one byte of the file.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  const auto damaged = file("damaged.db", bytes);
  // One walk from the start meets the rows in order, and both sides are the same file, so nothing
  // differs. The damage stays unnoticed this way.
  auto whole = compare(damaged, damaged, read_whole({}));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->result.summary.changed + whole->result.summary.added + whole->result.summary.removed, 0u);
  // The same file under split limits must end in an error, not in rows counted twice or left out.
  // Both sides are damaged alike, and the left one is named.
  auto split = compare(damaged, damaged, split_anywhere({}));
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().text(), "Left database: the file is damaged, so SQLite cannot read it");
}

TEST_F(SqliteComparison, TablesAWalkWouldStopEarlyInOrThatSplitBadlyAreReadWhole) {
  // `rows` is the row limit given to both the split check and the comparison.
  struct Case {
    std::string name;
    std::string left;
    std::string right;
    std::uint64_t rows;
  };
  const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) ";
  // An INTEGER PRIMARY KEY DESC column is an exception in SQLite: it is not the rowid, so it can
  // hold NULL and text, which two of the cases use. The limit of 300 lies below the 500 rows, so a
  // single walk would stop early. The term (i % 9 = 0) is 1 for every ninth row, which changes
  // those values on the right. The encoding is set before the first table, because SQLite fixes it
  // once the database has content.
  const std::vector<Case> cases = {
      {"over the row limit", "CREATE TABLE t(k INTEGER PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT i * 7, i FROM n;",
       "CREATE TABLE t(k INTEGER PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT i * 7, i + (i % 9 = 0) FROM n;", 300},
      {"an empty side", "CREATE TABLE t(k INTEGER PRIMARY KEY, v);",
       "CREATE TABLE t(k INTEGER PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT i, i FROM n;", 1'000'000},
      {"a NULL key", "CREATE TABLE t(k INTEGER PRIMARY KEY DESC, v);" + rows + "INSERT INTO t SELECT i, i FROM n;",
       "CREATE TABLE t(k INTEGER PRIMARY KEY DESC, v);" + rows +
           "INSERT INTO t SELECT i, i FROM n; INSERT INTO t VALUES(NULL, 'no key'), (NULL, 'none');",
       1'000'000},
      {"text among the keys", "CREATE TABLE t(k INTEGER PRIMARY KEY DESC, v);" + rows + "INSERT INTO t SELECT i, i FROM n;",
       "CREATE TABLE t(k INTEGER PRIMARY KEY DESC, v);" + rows + "INSERT INTO t SELECT i, i FROM n; INSERT INTO t VALUES('x', 1);",
       1'000'000},
      {"one key", "CREATE TABLE t(k INTEGER PRIMARY KEY, v); INSERT INTO t VALUES(5, 1);",
       "CREATE TABLE t(k INTEGER PRIMARY KEY, v); INSERT INTO t VALUES(5, 2);", 1'000'000},
      {"a text key over the row limit", "CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT 'k' || i, i FROM n;",
       "CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT 'k' || i, i + (i % 9 = 0) FROM n;", 300},
      {"a NULL text key", "CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT 'k' || i, i FROM n;",
       "CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT 'k' || i, i FROM n; INSERT INTO t VALUES(NULL, 1);",
       1'000'000},
      {"keys in no index of their order",
       "CREATE TABLE t(k TEXT COLLATE NOCASE PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT 'k' || i, i FROM n;",
       "CREATE TABLE t(k TEXT COLLATE NOCASE PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT 'K' || i, i + (i % 9 = 0) FROM n;",
       1'000'000},
      {"two encodings", "PRAGMA encoding='UTF-16le'; CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows +
                            "INSERT INTO t SELECT 'k' || i, i FROM n;",
       "CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows + "INSERT INTO t SELECT 'k' || i, i + (i % 9 = 0) FROM n;", 1'000'000},
      {"text keys in UTF-16", "PRAGMA encoding='UTF-16le'; CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows +
                                  "INSERT INTO t SELECT 'k' || i, i FROM n;",
       "PRAGMA encoding='UTF-16le'; CREATE TABLE t(k TEXT PRIMARY KEY, v);" + rows +
           "INSERT INTO t SELECT 'k' || i, i + (i % 9 = 0) FROM n;",
       1'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = database(c.name + "-a.db", c.left);
    const auto b = database(c.name + "-b.db", c.right);
    const Limits limits{c.rows, 20'000, 8'000'000};
    // Refusing to split has to be an empty list and not an error, since the helper also expects
    // split_keys to succeed.
    EXPECT_FALSE(splits(a, b, RowKey{false, {0}, {0}}, limits));
    // The comparison still runs with limits that ask for a split, so falling back to one walk must
    // give the plain result.
    EXPECT_TRUE(split_alike(a, b, limits));
  }
}

TEST_F(SqliteComparison, CellsReusedRowAfterRowKeepNoPartOfAnEarlierValue) {
  // Each column takes every storage class in turn, long values after short ones and back, so a
  // cell read into the place of the row before must hold exactly its own value.
  const std::string table =
      "CREATE TABLE t(k INTEGER PRIMARY KEY, v); INSERT INTO t VALUES(1, 'short'), (2, printf('%.100000c', 'x')), "
      "(3, 'y'), (4, x'00ff00'), (5, ''), (6, NULL), (7, x''), (8, 7), (9, 2.5), (10, printf('%.70000c', 'z')), "
      "(11, 'after');";
  const auto a = database("a.db", table);
  const auto same = database("same.db", table);
  // Row 2 keeps its 100,000 characters and differs only in the last one, so neither the length nor
  // the start gives the change away. Rows 5 and 7 swap kinds of emptiness: '' becomes NULL, and an
  // empty blob becomes an empty text.
  const auto b = database("b.db", table + "UPDATE t SET v = printf('%.99999c', 'x') || 'y' WHERE k = 2; "
                                          "UPDATE t SET v = NULL WHERE k = 5; UPDATE t SET v = '' WHERE k = 7; "
                                          "UPDATE t SET v = 'z' WHERE k = 10;");
  auto equal = compare(a, same);
  ASSERT_TRUE(equal);
  EXPECT_EQ(equal->result.summary.total, 0u);
  EXPECT_EQ(equal->tables.at(0).same_rows, 11u);
  auto changed = compare(a, b);
  ASSERT_TRUE(changed);
  const DatabaseTable& record = changed->tables.at(0);
  // Four of the 11 rows were edited, which leaves seven.
  EXPECT_EQ(record.same_rows, 7u);
  EXPECT_EQ(changed->result.summary.changed, 4u);
  ASSERT_EQ(record.rows.size(), 4u);
  for (const auto& row : record.rows) EXPECT_EQ(row.changed, (std::vector<std::size_t>{1}));
}

TEST_F(SqliteComparison, ACancelledComparisonGivesNoResult) {
  const auto a = database("a.db", "CREATE TABLE t(x);");
  // The flag is raised before the call, so the driver stops at its first table.
  auto result = compare(a, a, {}, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Comparison canceled");
}

TEST_F(SqliteComparison, TwoEncodingsCheckTheUtf16SideBeforeAnyRowIsReported) {
  // The third key is U+0100. In UTF-16le its bytes are 00 01 and sort before 'a', which is 61 00;
  // in UTF-8 it sorts last. The two files therefore give their rows in different orders.
  const std::string rows = "CREATE TABLE t(k TEXT PRIMARY KEY, v); INSERT INTO t VALUES('a',1),('b',2),('Ā',3);";
  auto result = compare(database("a.db", rows), database("b.db", "PRAGMA encoding='UTF-16le';" + rows));
  ASSERT_TRUE(result);
  // Pairing rows in two orders would report false additions and removals, so the warning has to
  // come before any of them.
  EXPECT_EQ(result->result.summary.added + result->result.summary.removed, 0u);
  EXPECT_EQ(result->result.warnings,
            (std::vector<std::string>{
                "Table t: its rows could not be compared in key order, so the rest of them are not compared"}));
}

TEST_F(SqliteComparison, OpeningRefusesWhatIsNoDatabaseAndNamesTheSide) {
  // Ten digits lack the header with which a SQLite file begins.
  const auto text = file("a.txt", "0123456789");
  for (const bool side : {false, true}) {
    auto opened = OpenDatabase::open(text, side);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), std::string(side ? "Right" : "Left") +
                                         " database: the file is not a SQLite database, or it is encrypted");
  }
  // SQLite takes a file of zero bytes for a new, empty database, so it opens with the default
  // encoding and no tables.
  auto empty = OpenDatabase::open(file("empty.db", ""), false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->schema.encoding, "UTF-8");
  EXPECT_TRUE(empty->schema.tables.empty());
}

TEST_F(SqliteComparison, DamagedPagesFailTheComparisonNamingTheSide) {
  // Small pages put the table on a page of its own near the start, where the test can overwrite it
  // without touching the schema on page 1.
  const auto a = database("a.db", "PRAGMA page_size=512; CREATE TABLE t(k INTEGER PRIMARY KEY, v);"
                                  "INSERT INTO t VALUES(1, 'a'), (2, 'b');");
  {
    // The table's root page (page 2) becomes garbage.
    std::fstream out(a, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page 2 starts at offset 512.
    out.seekp(512);
    out << std::string(512, '\x7f');
  }
  // The damaged file goes on the right and the left table is empty, so the message has to name the
  // side that failed.
  auto result = compare(database("b.db", "CREATE TABLE t(k INTEGER PRIMARY KEY, v);"), a);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Right database: the file is damaged, so SQLite cannot read it");
}

// Writes bytes over part of a file.
void overwrite(const fs::path& path, std::streamoff offset, std::string_view bytes) {
  // Opening for both reading and writing keeps the rest of the file; writing alone would empty it
  // first.
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(offset);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(SqliteComparison, DamagedCellsGiveTheDamagedSentenceAndNeverRows) {
  // The table's one leaf is page 2 of 512 bytes; its cell pointers follow the 8-byte page header.
  struct Case {
    // Empty `pointers` mean that the first two cell pointers of the page are swapped; otherwise
    // these bytes replace the first pointer.
    std::string name;
    std::string table;
    std::string pointers;
  };
  const std::vector<Case> cases = {
      // Two cells swapped: sound cells whose rowids come out of order.
      {"swapped rowids", "CREATE TABLE t(v)", {}},
      {"swapped integer keys", "CREATE TABLE t(k INTEGER PRIMARY KEY, v)", {}},
      // A cell said to start beyond the end of its page.
      {"cell beyond the page", "CREATE TABLE t(v)", std::string("\xff\xf0", 2)},
  };
  for (const Case& c : cases) {
    const std::string sql = "PRAGMA page_size=512;" + c.table + "; INSERT INTO t(v) VALUES('a'), ('b'), ('c');";
    const auto sound = database("sound.db", sql);
    const auto damaged = database("damaged.db", sql);
    std::string pointers = c.pointers;
    // A cell pointer takes two bytes. Reading four and exchanging the halves makes the page list
    // its second row before its first, with both cells intact.
    if (pointers.empty()) {
      std::ifstream in(damaged, std::ios::binary);
      in.seekg(512 + 8);
      std::string first(4, '\0');
      in.read(first.data(), 4);
      pointers = first.substr(2, 2) + first.substr(0, 2);
    }
    // Offset 520 is the 512 bytes of page 1 plus the page header. The fixed bytes FF F0 read as
    // 65,520, far beyond a 512-byte page.
    overwrite(damaged, 512 + 8, pointers);
    for (int run = 0; run < 3; ++run) {
      auto result = compare(sound, damaged);
      // On failure the message shows how many differences the comparison reported instead of an
      // error.
      ASSERT_FALSE(result) << c.name << ": " << result->result.summary.total;
      EXPECT_EQ(result.error().text(), "Right database: the file is damaged, so SQLite cannot read it") << c.name;
    }
    // The next case uses the same names, and database() would open the old file, where table t
    // already exists.
    fs::remove(sound);
    fs::remove(damaged);
  }
}

TEST_F(SqliteComparison, ColumnsNamedLikeTheRowidLeaveRowsUncomparedWithAWarning) {
  // SQLite lets columns take all three names of the rowid, whatever their case, and then no name
  // is left to select the real one. With no primary key either, nothing can pair the rows.
  const std::string table = "CREATE TABLE t(rowid, _rowid_, OID, v); INSERT INTO t VALUES(1, 2, 3, 'x'), (4, 5, 6, 'y');";
  auto changed = compare(database("c.db", table), database("d.db", table + "UPDATE t SET v = 'z' WHERE v = 'y';"));
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->result.differences.size(), 1u);
  // The change from 'y' to 'z' is not reported as a row; the one entry is the warning itself.
  EXPECT_EQ(changed->result.differences[0].difference_type, domain::DifferenceType::Warning);
  EXPECT_EQ(changed->result.warnings,
            (std::vector<std::string>{"Table t: its rows are not compared, since it has no primary key and its columns "
                                      "take the names rowid, _rowid_ and oid"}));
  EXPECT_EQ(changed->result.summary.warnings, 1u);
  // A warning does not count as a difference cut from the listing, so no "Showing the first" note
  // appears.
  EXPECT_TRUE(changed->result.notes.empty());
}

TEST_F(SqliteComparison, TablesTooWideForTheirRowidInOneResultAreReadInStep) {
  std::string columns;
  // SQLite by default allows 2,000 columns in a table and as many in one result. With all of them
  // selected there is no room for the rowid, so it cannot come from the same query.
  for (int i = 1; i <= 2000; ++i) columns += (i > 1 ? ", c" : "c") + std::to_string(i);
  const std::string table = "CREATE TABLE t(" + columns + "); INSERT INTO t(c1, c2000) VALUES(1, 'a'), (2, 'b');";
  // The change is in the last column, so the row has to be read to its very end and still be
  // matched with its rowid.
  auto result = compare(database("a.db", table), database("b.db", table + "UPDATE t SET c2000 = 'c' WHERE c1 = 2;"));
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(result->result.differences.size(), 1u);
  EXPECT_EQ(result->result.differences[0].description, "Table t: row rowid = 2 changed: c2000 \"b\" → \"c\"");
  EXPECT_EQ(result->tables.at(0).same_rows, 1u);
  EXPECT_EQ(result->tables.at(0).matched_by_rowid, true);
}

TEST_F(SqliteComparison, LongValuesAreRefusedInWords) {
  struct Case {
    std::string columns;
    std::string message;
  };
  const std::string value = "Left database: a value is larger than 64 MiB, the most a comparison reads of one value";
  // The limit of 64 MiB is 67,108,864 bytes. The first case breaks it with one value; in the
  // second each value of 40,000,000 bytes fits, but the row's 80,000,000 do not. VIRTUAL columns
  // are computed when read, so the files stay small.
  const std::vector<Case> cases = {
      {"v AS (zeroblob(900000000)) VIRTUAL", value},
      {"v AS (zeroblob(40000000)) VIRTUAL, w AS (zeroblob(40000000)) VIRTUAL",
       "Left database: a row of table t holds more than 64 MiB of values, the most a comparison reads of one row"},
  };
  for (const Case& c : cases) {
    const auto path = database("long.db", "CREATE TABLE t(k INTEGER PRIMARY KEY, " + c.columns + "); INSERT INTO t(k) VALUES(1);");
    // Both sides are the same file, and the message names the left one.
    auto result = compare(path, path);
    ASSERT_FALSE(result) << c.columns;
    EXPECT_EQ(result.error().kind(), errors::AppError::Kind::InvalidDatabase);
    EXPECT_EQ(result.error().text(), c.message);
    // The next case builds a different table t under the same file name.
    fs::remove(path);
  }
}

TEST_F(SqliteComparison, AFileWrittenDuringTheComparisonIsReportedAsChanged) {
  const std::string table = "CREATE TABLE t(k INTEGER PRIMARY KEY, v); INSERT INTO t VALUES(1, 'a');";
  const auto a = database("a.db", table);
  const auto b = database("b.db", table);
  // Opened before the write below, so the comparison starts from a file that has since changed.
  auto left = OpenDatabase::open(a, false);
  auto right = OpenDatabase::open(b, true);
  ASSERT_TRUE(left && right);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(b.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO t VALUES(2, 'b');", nullptr, nullptr, nullptr), SQLITE_OK);
  // Closing the writer ends its work on the file before the comparison starts, so the outcome does
  // not depend on timing.
  sqlite3_close(writer);
  // Only this form looks for changed files; the driver alone does not.
  auto result = compare_cancellable(std::move(*left), std::move(*right));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), errors::AppError::Kind::ComparisonIncomplete);
  EXPECT_EQ(result.error().text(), "The right file changed while it was compared. Compare the files again");
  // An unchanged file compares as before.
  auto again = compare_cancellable(*OpenDatabase::open(a, false), *OpenDatabase::open(b, true));
  ASSERT_TRUE(again);
  // Newly opened, the right file shows its second row, which the left one lacks.
  EXPECT_EQ(again->result.summary.added, 1u);
}

TEST_F(SqliteComparison, ACopyFolderIsRemovedWhenSigtermEndsTheProcess) {
  const auto a = database("a.db", "CREATE TABLE t(k INTEGER PRIMARY KEY);", "INSERT INTO t VALUES(1);");
  const fs::path temporary = folder_ / "tmp";
  fs::create_directory(temporary);
  for (const int signal_number : {SIGTERM, SIGINT}) {
    // The child tells over this pipe that its copy exists, so the signal is not sent too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      // Set in the child alone, so its private copy goes to a folder that the parent can look
      // into.
      setenv("TMPDIR", temporary.c_str(), 1);
      auto opened = OpenDatabase::open(a, false);
      // Answers 'y' only when opening succeeded and made a private copy; without one the test
      // would have nothing to check.
      const char answer = opened && opened->private_copy ? 'y' : 'n';
      (void)!write(ready[1], &answer, 1);
      // Keeps the database open until the signal ends the process, so no destructor on this path
      // can remove the copy. The child also must not run on into the rest of the test.
      for (;;) pause();
    }
    // With the parent's writing end closed, a child that dies early makes the read return 0
    // instead of waiting forever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');
    // The copy must exist before the signal; otherwise the empty folder at the end would prove
    // nothing.
    EXPECT_FALSE(fs::is_empty(temporary));
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    // The process has to end by the signal itself and not by an ordinary exit, so whoever started
    // it still sees the real cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_TRUE(fs::is_empty(temporary)) << signal_number;
  }
}

TEST_F(SqliteComparison, ImmutableUrisPercentEncodeEveryOtherByte) {
  // A bare ? or # would end the path of a URI, and a bare % would start an escape. The slash,
  // colon, underscore, tilde and dot stay as they are, while é becomes the escapes of its two
  // UTF-8 bytes.
  EXPECT_EQ(immutable_uri("/a b/%?#/é:x_~.db"), "file:///a%20b/%25%3F%23/%C3%A9:x_~.db?immutable=1");
  // A relative path is made absolute first, since a file URI has no working directory.
  EXPECT_TRUE(immutable_uri("rel.db").starts_with("file:///"));
}

TEST_F(SqliteComparison, LoggedChangesAreReadThroughACopyThatIsGoneWhenTheComparisonReturns) {
  // Row 1 exists only in the log; the database file itself has an empty table.
  const auto a = database("a.db", "CREATE TABLE t(k INTEGER PRIMARY KEY);", "INSERT INTO t VALUES(1);");
  const auto b = database("b.db", "CREATE TABLE t(k INTEGER PRIMARY KEY);");
  ASSERT_GT(fs::file_size(a.string() + "-wal"), 32u);
  const fs::path temporary = folder_ / "tmp";
  auto [left, right] = open_with_copies_in(temporary, a, b);
  ASSERT_TRUE(left && right);
  ASSERT_TRUE(left->private_copy.has_value());
  // Reading the log through the copy means that nothing was skipped, so no warning about the log
  // is due.
  EXPECT_FALSE(left->wal_changes_skipped);
  // The copy holds the user's data in a temporary folder, so nobody but the owner may have any
  // permission on it. The mask drops bits that are not permissions.
  EXPECT_EQ(fs::status(left->private_copy->folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  auto result = compare_cancellable(std::move(*left), std::move(*right));
  ASSERT_TRUE(result);
  // The removal can be seen only if the logged row was read.
  EXPECT_EQ(result->result.summary.removed, 1u);
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST(SqliteRows, TextOrders) {
  const std::string a = "a";
  const std::string a_macron = "\xC4\x80";        // U+0100
  const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string tilde = "\xEF\xBD\x9E";        // U+FF5E
  EXPECT_EQ(text_order_from_encoding("UTF-16le"), TextOrder::Utf16Le);
  // The name of the encoding is matched without regard to case.
  EXPECT_EQ(text_order_from_encoding("utf-16BE"), TextOrder::Utf16Be);
  EXPECT_EQ(text_order_from_encoding("UTF-8"), TextOrder::Binary);
  // Little-endian order compares the low byte first: U+0100 is 00 01 and 'a' is 61 00, so the
  // later character sorts first.
  EXPECT_EQ(compare_text(TextOrder::Utf16Le, a_macron, a), std::strong_ordering::less);
  EXPECT_EQ(compare_text(TextOrder::Binary, a_macron, a), std::strong_ordering::greater);
  // In UTF-16 U+1F600 starts with the surrogate D83D, which is below FF5E. In UTF-8 it starts with
  // F0, above EF, so the order turns around.
  EXPECT_EQ(compare_text(TextOrder::Utf16Be, grinning, tilde), std::strong_ordering::less);
  EXPECT_EQ(compare_text(TextOrder::Binary, grinning, tilde), std::strong_ordering::greater);
  // When one text begins the other, the shorter one comes first.
  EXPECT_EQ(compare_text(TextOrder::Utf16Be, "ab", "abc"), std::strong_ordering::less);
}

TEST(SqliteRows, KeysCompareAcrossStorageClasses) {
  const std::size_t first[] = {0};
  // Wraps each cell in a row of its own whose key is position 0.
  const auto order = [&](const Cell& x, const Cell& y) {
    const std::vector<Cell> a{x};
    const std::vector<Cell> b{y};
    return compare_keys(TextOrder::Binary, a, first, b, first);
  };
  EXPECT_EQ(order(Cell::of_integer(1), Cell::of_real(1.0)), std::weak_ordering::equivalent);
  EXPECT_EQ(order(Cell::of_integer(1), Cell::of_real(1.5)), std::weak_ordering::less);
  EXPECT_EQ(order(Cell::of_integer(-1), Cell::of_real(-1.5)), std::weak_ordering::greater);
  // As a double INT64_MAX rounds up to 2^63, so converting the integer would make these two equal.
  // The exact values differ by one.
  EXPECT_EQ(order(Cell::of_integer(INT64_MAX), Cell::of_real(9223372036854775808.0)), std::weak_ordering::less);
  EXPECT_EQ(order(Cell::null(), Cell::of_integer(0)), std::weak_ordering::less);
  // The storage class decides before the content, as in SQLite: NULL, then numbers, then texts,
  // then blobs. Even 1e300 comes before an empty text, and the text "b" before the blob "a".
  EXPECT_EQ(order(Cell::of_real(1e300), Cell::of_text("")), std::weak_ordering::less);
  EXPECT_EQ(order(Cell::of_text("b"), Cell::of_blob("a")), std::weak_ordering::less);
  EXPECT_EQ(order(Cell::of_blob("ab"), Cell::of_blob("a")), std::weak_ordering::greater);
}

TEST(SqliteRows, QueriesQuoteEveryNameAndOrderByTheKey) {
  // The numbers 1 and 2 give each column its place in the primary key, and 0 marks a column
  // outside it.
  Table orders{"orders", "", {{"region", "TEXT", {}, 1, false}, {"code", "TEXT", {}, 2, false}, {"qty", "INT", {}, 0, false}}};
  RowKey key{false, {0, 1}, {0, 1}};
  // COLLATE BINARY sets aside any collation the column declares, so both sides sort alike. The
  // rowid at the end orders rows with equal keys, which SQLite allows when a key holds NULL.
  EXPECT_EQ(row_query(orders, key, false),
            "SELECT \"region\", \"code\", \"qty\" FROM main.\"orders\" ORDER BY \"region\" COLLATE BINARY, \"code\" "
            "COLLATE BINARY, rowid");
  // This table has a quote in its name, which must be doubled inside the quoted name, and a column
  // called rowid, which hides the real one.
  Table ids{"we\"ird", "", {{"id", "integer", {}, 1, false}, {"rowid", "", {}, 0, false}}};
  EXPECT_EQ(row_query(ids, RowKey{false, {0}, {0}}, true),
            "SELECT \"id\", \"rowid\" FROM main.\"we\"\"ird\" ORDER BY \"id\" COLLATE BINARY");
  // The rowid is read as _rowid_, since plain rowid would give the column of that name. It comes
  // first, ahead of the table's own columns.
  EXPECT_EQ(row_query(ids, RowKey{true, {0}, {0}}, false),
            "SELECT _rowid_, \"id\", \"rowid\" FROM main.\"we\"\"ird\" ORDER BY _rowid_");
}

}  // namespace
}  // namespace quorvel::comparison::sqlite
