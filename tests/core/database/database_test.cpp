/*
 * Opens database files in the states a host may hand over, such as missing, older, newer, locked
 * or holding a clashing table, and checks what the open reports and what it leaves on disk. Most
 * tests prepare a file through a plain Connection, which adds no schema, then call open_database
 * or open_database_readonly and query the result with query_int and query_text. One test races
 * several processes over a new file and another holds a write lock from a thread, so both depend
 * on a strict order of signalling and waiting. The last test covers when VACUUM is refused.
 */
#include "core/database/database.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/database/maintenance.h"
#include "core/database/transaction.h"
#include "temp_dir.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::TempDir;

// Reads the first column of the first row. The SQL has to prepare and return a row: a function
// with a return value cannot use ASSERT, so a failed expectation is recorded but does not end the
// call.
std::int64_t query_int(const Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return stmt->column_int64(0);
}

std::string query_text(const Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  // The text is copied because the column's memory belongs to the statement, which ends with this
  // function.
  return std::string(stmt->column_text(0));
}

// A plain SQLite file that records `version` and holds one unrelated table.
void make_versioned_file(const std::string& path, int version) {
  auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn.ok());
  // The file holds exactly one schema object, so a count of 1 in sqlite_master later proves that
  // no schema script ran on it.
  ASSERT_TRUE(conn->exec("CREATE TABLE host_table(x); PRAGMA user_version = " + std::to_string(version) + ";").ok());
}

TEST(OpenDatabase, NewFileGetsTheSchemaInWalModeWithoutGraphShapeTriggers) {
  TempDir dir;
  auto db = open_database(dir.file("g.db"));
  ASSERT_TRUE(db.ok()) << db.error();
  const Connection& conn = (*db)->connection();
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 9);
  EXPECT_EQ(query_text(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'graph_shape%'"),
            0);
  EXPECT_EQ((*db)->schema_version(), 9);
  EXPECT_FALSE((*db)->needs_migration());
  // Both index directories are named after the database file, with a suffix added to its full
  // path.
  EXPECT_EQ((*db)->fulltext_root(), dir.file("g.db") + ".nuxo-fts");
  EXPECT_EQ((*db)->vector_root(), dir.file("g.db") + ".nuxo-vector");
  // Every connection is configured the same way.
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(conn, "PRAGMA recursive_triggers"), 1);
  EXPECT_EQ(query_int(conn, "PRAGMA busy_timeout"), 5000);
  // In SQLite a temp_store of 2 keeps temporary tables and indexes in memory.
  EXPECT_EQ(query_int(conn, "PRAGMA temp_store"), 2);
  // SQLite's LIKE ignores ASCII case by default, so 0 here shows that the connection was switched
  // to case-sensitive matching.
  EXPECT_EQ(query_int(conn, "SELECT 'a' LIKE 'A'"), 0);

  // The new database is opened before the assignment destroys the old one, so this open happens
  // beside a live connection. The reference conn is dead after this line.
  db = open_database(dir.file("g.db"));  // reopen
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ((*db)->schema_version(), 9);
}

// Several processes open one path that does not exist yet, released at the
// same instant. Each must succeed whichever of them installs the schema, and
// the file must end as a single open leaves it.
TEST(OpenDatabase, ConcurrentFirstOpensOfANewFileAllSucceed) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 4;
  TempDir dir;
  for (int round = 0; round < kRounds; ++round) {
    // Each round needs a path that has never been opened, because only the first open installs the
    // schema.
    const std::string path = dir.file("race" + std::to_string(round) + ".db");
    // The pipe is a starting gate. Nothing is ever written to it; the children block in read()
    // until its last write end is closed.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Each child inherits a copy of the write end. If it kept that copy open, its own read()
        // would never reach the end of the file.
        close(gate[1]);
        char byte;
        (void)!read(gate[0], &byte, 1);  // returns at EOF, when the parent lets all go
        auto db = open_database(path);
        if (!db) {
          // A child's test state is lost to the parent, so it reports its error on stderr and its
          // failure through the exit code.
          std::fprintf(stderr, "round %d, open %d: %s\n", round, i, db.error().c_str());
          _exit(1);
        }
        db->reset();  // _exit runs no destructors
        _exit(0);
      }
      children.push_back(pid);
    }
    close(gate[0]);
    // This closes the parent's write end, the last one once the children have closed theirs, and
    // so releases them together.
    close(gate[1]);
    int failed = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      // A child killed by a signal has no exit code to check, so it is counted as failed as well.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    EXPECT_EQ(failed, 0) << "round " << round;

    // A plain connection is used so that looking at the file cannot itself install or repair
    // anything.
    auto conn = Connection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.ok());
    EXPECT_EQ(query_int(*conn, "PRAGMA user_version"), 9) << "round " << round;
    EXPECT_EQ(query_int(*conn,
                        "SELECT count(*) FROM sqlite_master WHERE name LIKE 'graph_shape%' AND "
                        "(type = 'trigger' OR name = 'graph_shape_maintenance_control')"),
              0)
        << "round " << round;
    // One row whichever process won: the installs must not each add their own.
    EXPECT_EQ(query_int(*conn, "SELECT count(*) FROM label_group"), 1) << "round " << round;
  }
}

// A writer holds a file that has no version yet (in rollback-journal mode) while
// it is opened: the open waits for it rather than failing as busy, then
// installs the schema beside the writer's table.
TEST(OpenDatabase, NewFileOpenWaitsForAWriterHoldingIt) {
  TempDir dir;
  const std::string path = dir.file("held.db");
  std::promise<void> holding;
  std::thread writer([&] {
    auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn.ok());
    // The writer may in turn meet a lock of the opening side, so it waits up to five seconds as
    // well.
    sqlite3_busy_timeout(conn->get(), 5000);
    // BEGIN IMMEDIATE takes the write lock at once and not at the first write, so the file is held
    // from here until the COMMIT.
    ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE; CREATE TABLE host_table(x);").ok());
    // Signalled only after the lock is held. Any earlier and the open could get in first, and the
    // test would pass without any waiting.
    holding.set_value();
    // Long enough for the open to run into the lock, yet far below the 5000 ms busy timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(conn->exec("COMMIT").ok());
  });
  holding.get_future().wait();
  auto db = open_database(path);
  // The thread must be joined before the next ASSERT, because a return from the test with a
  // joinable std::thread ends the program.
  writer.join();
  ASSERT_TRUE(db.ok()) << db.error();
  const Connection& conn = (*db)->connection();
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 9);
  EXPECT_EQ(query_text(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE name IN ('host_table', 'node')"), 2);
}

// An install that fails part-way keeps nothing of the schema: the file stays
// as the host left it, at version 0.
TEST(OpenDatabase, FailedInstallLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("clash.db");
  {
    auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec("CREATE TABLE node(x);").ok());  // not the storage layout
  }
  auto db = open_database(path);
  ASSERT_FALSE(db.ok());
  // The clashing node table lacks the column label_group_id, and the error names it. The install
  // therefore fails inside the schema script and not at the version check.
  EXPECT_NE(db.error().find("label_group_id"), std::string::npos) << db.error();
  auto conn = Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(query_int(*conn, "PRAGMA user_version"), 0);
  // The one object left is the host's own node table, so whatever the script had created before
  // the clash was rolled back.
  EXPECT_EQ(query_int(*conn, "SELECT count(*) FROM sqlite_master"), 1);
}

TEST(OpenDatabase, InMemoryMarkerIsExact) {
  // No path and the exact text :memory: both give a database without a file, which has no place
  // for index directories and so reports no roots.
  for (std::optional<std::string_view> path : {std::optional<std::string_view>(), std::optional<std::string_view>(":memory:")}) {
    auto db = open_database(path);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ((*db)->schema_version(), 9);
    EXPECT_FALSE((*db)->fulltext_root().has_value());
    EXPECT_FALSE((*db)->vector_root().has_value());
    EXPECT_EQ(query_int((*db)->connection(), "SELECT count(*) FROM sqlite_master WHERE name = 'node'"), 1);
  }
  TempDir dir;
  auto cwd = std::filesystem::current_path();
  // The marker is case-sensitive, so :MEMORY: is an ordinary relative file name. The working
  // directory is moved so that this file lands in the temporary directory.
  std::filesystem::current_path(dir.path());
  auto upper = open_database(":MEMORY:");
  // Restored before the assertions, so that a failure does not leave later tests running in a
  // directory that is about to be removed.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(upper.ok()) << upper.error();
  EXPECT_TRUE((*upper)->fulltext_root().has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.file(":MEMORY:")));
}

TEST(OpenDatabase, VersionGate) {
  struct Case {
    int version;
    const char* error;  // nullptr: opens
  };
  // Versions 3 to 8 open unchanged and are marked for migration. 2 and -1 fall below the minimum
  // and 10 lies above the current version, 9.
  const Case cases[] = {
      {2, "Nuxo database schema version 2 is older than minimum supported version 3"},
      {-1, "Nuxo database schema version -1 is older than minimum supported version 3"},
      {10, "Nuxo database schema version 10 is newer than supported version 9"},
      {3, nullptr},
      {5, nullptr},
      {8, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.file("v.db");
    make_versioned_file(path, c.version);
    auto db = open_database(path);
    if (c.error != nullptr) {
      ASSERT_FALSE(db.ok()) << c.version;
      EXPECT_EQ(db.error(), c.error);
      continue;
    }
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ((*db)->schema_version(), c.version);
    EXPECT_TRUE((*db)->needs_migration());
    // An older file opens as it is: no schema script ran.
    EXPECT_EQ(query_int((*db)->connection(), "SELECT count(*) FROM sqlite_master"), 1);
  }
}

TEST(OpenDatabase, EveryOpenCarriesTheSqlValueFunctionsAndTheFunctionRegistry) {
  TempDir dir;
  auto memory = open_database(std::nullopt);
  ASSERT_TRUE(memory.ok()) << memory.error();
  auto file = open_database(dir.file("f.db"));
  ASSERT_TRUE(file.ok()) << file.error();
  // SQL functions belong to a connection and are not stored in the file. Closing first makes the
  // next open register them anew.
  file->reset();
  auto reopened = open_database(dir.file("f.db"));
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  auto readonly = open_database_readonly(dir.file("f.db"));
  ASSERT_TRUE(readonly.ok()) << readonly.error();
  for (const Database* db : {memory->get(), reopened->get(), readonly->get()}) {
    EXPECT_EQ(query_int(db->connection(), "SELECT nuxo_cypher_eq(1, 1.0)"), 1);
    EXPECT_EQ(query_text(db->connection(), "SELECT nuxo_value_to_json_text(2.0)"), "2.0");
    // An exact count, so adding or removing a scalar function means changing this number.
    EXPECT_EQ(db->function_registry().scalar_count(), 25u);
    EXPECT_NE(lookup_aggregate_function(db->function_registry(), "COUNT"), nullptr);
  }
}

TEST(OpenDatabase, ReadOnly) {
  TempDir dir;
  const std::string missing = dir.file("missing.db");
  auto r = open_database_readonly(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unable to open database file: " + missing);
  // A read-only open must not create the file it failed to find.
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string v0_message =
      "Nuxo read-only open requires an initialized database at schema version 9; found "
      "version 0. Open with the initializer path first.";
  make_versioned_file(dir.file("v0.db"), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  make_versioned_file(dir.file("v2.db"), 2);
  make_versioned_file(dir.file("v12.db"), 12);
  // A private in-memory database is always new and has version 0, so :memory: gets the same
  // message as a file that was never initialised.
  const Case cases[] = {
      {dir.file("v0.db"), v0_message},
      {":memory:", v0_message},
      {dir.file("v2.db"),
       "Nuxo read-only open requires at least schema version 3; found older version 2. Open "
       "with a compatible migrator first."},
      {dir.file("v12.db"),
       "Nuxo read-only open requires schema version 9; found newer version 12."},
  };
  for (const auto& c : cases) {
    auto db = open_database_readonly(c.path);
    ASSERT_FALSE(db.ok()) << c.path;
    EXPECT_EQ(db.error(), c.error);
  }

  make_versioned_file(dir.file("v5.db"), 5);
  auto v5 = open_database_readonly(dir.file("v5.db"));
  ASSERT_TRUE(v5.ok()) << v5.error();
  // An older but supported file may be read without migration, and the count below shows that
  // opening it added nothing.
  EXPECT_TRUE((*v5)->needs_migration());
  EXPECT_EQ(query_int((*v5)->connection(), "SELECT count(*) FROM sqlite_master"), 1);

  // The database returned here is a temporary that closes at the end of the statement, leaving an
  // initialised file for the read-only open.
  ASSERT_TRUE(open_database(dir.file("g.db")).ok());
  auto ro = open_database_readonly(dir.file("g.db"));
  ASSERT_TRUE(ro.ok()) << ro.error();
  EXPECT_EQ((*ro)->schema_version(), 9);
  EXPECT_TRUE((*ro)->vector_root().has_value());
  EXPECT_FALSE((*ro)->connection().exec("INSERT INTO key_dict(name) VALUES ('k')").ok());
}

TEST(VacuumDatabase, RefusedBelowCurrentVersionAndInsideATransaction) {
  TempDir dir;
  // Version 7 is within the range that opens, so the refusal below comes from VACUUM and not from
  // the open.
  make_versioned_file(dir.file("v7.db"), 7);
  auto old = open_database(dir.file("v7.db"));
  ASSERT_TRUE(old.ok());
  auto r = vacuum_database(**old);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Nuxo database schema version 7 is read-only in this runtime; run MIGRATE DATABASE to upgrade to schema "
            "version 9 before executing VACUUM DATABASE");

  auto db = open_database(dir.file("g.db"));
  ASSERT_TRUE(db.ok());
  // The same call succeeds outside a transaction, so the refusal in the block below is due to the
  // open transaction alone.
  EXPECT_TRUE(vacuum_database(**db).ok());
  {
    // tx lives only as long as this block. Its end closes the transaction, which is why the last
    // VACUUM can run again.
    auto tx = tx_begin(**db);
    ASSERT_TRUE(tx.ok()) << tx.error();
    auto in_tx = vacuum_database(**db);
    ASSERT_FALSE(in_tx.ok());
    EXPECT_EQ(in_tx.error(), "VACUUM DATABASE cannot run inside an open transaction");
  }
  EXPECT_TRUE(vacuum_database(**db).ok());
}

}  // namespace
}  // namespace nuxo::core
