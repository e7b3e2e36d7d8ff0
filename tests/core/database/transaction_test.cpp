/*
 * Runs transactions and savepoints against real SQLite databases and checks that three things stay
 * in step: the rows, the transaction's own list of savepoint names, and the labels cached by the
 * Catalog. The fixture also logs the statements SQLite starts, which lets a test prove that a
 * refused or outdated call ran no SQL. Tests clear that log just before the call they watch.
 * Several tests change the connection behind the transaction's back to reach its failure paths.
 */
#include "core/database/transaction.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/database/database.h"
#include "temp_dir.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::TempDir;

// An in-memory database with a table `t(x)` for the transactions' work, and a
// record of every SQL statement SQLite starts.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(*opened);
    ASSERT_TRUE(conn().exec("CREATE TABLE t(x)").ok());
    // Installed after the table is created, so the setup is not logged. SQLite hands `this` back
    // to the static callback as its second argument.
    sqlite3_trace_v2(conn().get(), SQLITE_TRACE_STMT, &TransactionTest::trace, this);
  }

  const Connection& conn() { return db_->connection(); }

  std::vector<std::int64_t> rows() {
    std::vector<std::int64_t> out;
    auto stmt = conn().prepare("SELECT x FROM t ORDER BY x");
    while (true) {
      auto row = stmt->step();
      if (!row.ok() || !*row) break;
      out.push_back(stmt->column_int64(0));
    }
    return out;
  }

  void insert(int x) { ASSERT_TRUE(conn().exec("INSERT INTO t VALUES (" + std::to_string(x) + ")").ok()); }

  bool temp_table_exists(const std::string& name) {
    // Temporary tables are listed in sqlite_temp_master, not in sqlite_master.
    auto stmt = conn().prepare("SELECT count(*) FROM sqlite_temp_master WHERE name = ?1");
    EXPECT_TRUE(stmt->bind_text(1, name).ok());
    EXPECT_TRUE(stmt->step().ok());
    return stmt->column_int64(0) > 0;
  }

  // Inserts a label and loads it into the Catalog.
  void load_new_label(const std::string& name) {
    ASSERT_TRUE(conn().exec("INSERT INTO label_type(type) VALUES ('" + name + "')").ok());
    // The lookup is what brings the label into the cache; without it the later rollback checks
    // would have no entry to forget.
    ASSERT_TRUE(cached_label(name).has_value());
  }
  std::optional<std::int64_t> cached_label(const std::string& name) {
    auto id = db_->catalog().cached_label_id(conn(), name);
    EXPECT_TRUE(id.ok());
    return *id;
  }

  static int trace(unsigned, void* self, void* stmt, void*) {
    // The expanded text is allocated by SQLite and has to be released with sqlite3_free, which
    // accepts the null returned when memory runs out.
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql != nullptr) static_cast<TransactionTest*>(self)->statements_.emplace_back(sql);
    sqlite3_free(sql);
    return 0;
  }

  std::unique_ptr<Database> db_;
  std::vector<std::string> statements_;
};

TEST_F(TransactionTest, AnonymousSavepointNamesAdvanceEvenWhenOneFails) {
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok()) << tx.error();
  auto sp0 = tx_savepoint(*tx);
  auto sp1 = tx_savepoint(*tx);
  ASSERT_TRUE(sp0.ok() && sp1.ok());
  EXPECT_EQ(sp0->name(), "sp0");
  EXPECT_EQ(sp1->name(), "sp1");

  // Refuse the next SAVEPOINT statement at prepare time.
  sqlite3_set_authorizer(
      conn().get(),
      [](void*, int op, const char*, const char*, const char*, const char*) {
        return op == SQLITE_SAVEPOINT ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);
  auto sp2 = tx_savepoint(*tx);
  // Has to be removed again, or the following savepoint would be refused as well.
  sqlite3_set_authorizer(conn().get(), nullptr, nullptr);
  ASSERT_FALSE(sp2.ok());
  EXPECT_EQ(sp2.error(), "not authorized");

  auto sp3 = tx_savepoint(*tx);
  ASSERT_TRUE(sp3.ok());
  // The refused attempt used up the number 2 although it never entered the list of names.
  EXPECT_EQ(sp3->name(), "sp3");
  EXPECT_EQ(tx->savepoint_names(), (std::vector<std::string>{"sp0", "sp1", "sp3"}));
}

TEST_F(TransactionTest, NamedSavepointRules) {
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  auto a = tx_savepoint_named(*tx, "a");
  ASSERT_TRUE(a.ok());
  struct Case {
    std::string name;
    std::string error;
  };
  // The explicit length 3 keeps the NUL and the "c"; built from the bare literal, the string would
  // end at "b", a valid name.
  const Case refused[] = {
      {"a", "savepoint 'a' already exists"},
      // SQLite matches savepoint names without regard to ASCII case.
      {"A", "savepoint 'A' already exists"},
      {std::string("b\0c", 3), "savepoint name must not contain a NUL byte"},
  };
  for (const auto& c : refused) {
    statements_.clear();
    auto r = tx_savepoint_named(*tx, c.name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(statements_.empty()) << "no SQL runs for a refused name";
  }
  EXPECT_EQ(tx->savepoint_names(), (std::vector<std::string>{"a"}));
}

TEST_F(TransactionTest, HostileSavepointNameIsQuotedAndRunsAsOneStatement) {
  // The embedded double quotes would close a quoted identifier early and let DROP TABLE run as a
  // statement of its own. The name must also be quoted the same way when rolling back, or it would
  // not match the savepoint.
  const std::string name = "x\"; DROP TABLE t; SAVEPOINT \"y";
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  insert(1);
  auto sp = tx_savepoint_named(*tx, name);
  ASSERT_TRUE(sp.ok()) << sp.error();
  insert(2);
  ASSERT_TRUE(tx_rollback_to(*tx, name).ok());
  EXPECT_EQ(rows(), std::vector<std::int64_t>{1});
  ASSERT_TRUE(tx_commit(std::move(*tx)).ok());
  EXPECT_EQ(rows(), std::vector<std::int64_t>{1});  // table t survived
}

TEST_F(TransactionTest, RollbackToEndsThatSavepointAndNewerOnesAndRestoresTheCatalog) {
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  auto a = tx_savepoint_named(*tx, "a");
  insert(1);
  load_new_label("A");
  auto b = tx_savepoint_named(*tx, "b");
  insert(2);
  load_new_label("B");
  auto c = tx_savepoint_named(*tx, "c");
  insert(3);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());

  ASSERT_TRUE(tx_rollback_to(*tx, "b").ok());
  EXPECT_EQ(rows(), std::vector<std::int64_t>{1});
  // Rolling back to b also ends b, whereas SQLite's own ROLLBACK TO leaves the named savepoint in
  // place. That is why the second attempt below finds no such savepoint.
  EXPECT_EQ(tx->savepoint_names(), std::vector<std::string>{"a"});
  // A was loaded before savepoint b and B after it, so only B is forgotten.
  EXPECT_TRUE(cached_label("A").has_value());
  EXPECT_FALSE(cached_label("B").has_value());

  auto missing = tx_rollback_to(*tx, "b");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no such savepoint 'b'");

  // The ended savepoints' objects run no SQL: releasing c must not touch a
  // newer savepoint that reuses its name.
  auto c2 = tx_savepoint_named(*tx, "c");
  ASSERT_TRUE(c2.ok());
  insert(4);
  statements_.clear();
  auto stale = savepoint_release(std::move(*c));
  EXPECT_FALSE(stale.ok());
  EXPECT_TRUE(statements_.empty());
  b = Result<Savepoint, std::string>(Err(std::string("dropped")));  // drops the old b: no SQL either
  EXPECT_TRUE(statements_.empty());
  EXPECT_EQ(tx->savepoint_names(), (std::vector<std::string>{"a", "c"}));

  ASSERT_TRUE(savepoint_release(std::move(*c2)).ok());
  // Releasing c folds row 4 into a, so rolling back a undoes rows 1 and 4 together. Row 1 survived
  // the rollback to b because it was inserted before b.
  ASSERT_TRUE(savepoint_rollback(std::move(*a)).ok());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(tx->savepoint_names().empty());
}

TEST_F(TransactionTest, ReleaseKeepsWorkAndCatalogEntries) {
  auto tx = tx_begin(*db_);
  auto sp = tx_savepoint(*tx);
  ASSERT_TRUE(sp.ok());
  insert(1);
  load_new_label("L");
  ASSERT_TRUE(savepoint_release(std::move(*sp)).ok());
  EXPECT_TRUE(cached_label("L").has_value());
  ASSERT_TRUE(tx_commit(std::move(*tx)).ok());
  EXPECT_EQ(rows(), std::vector<std::int64_t>{1});
  EXPECT_TRUE(cached_label("L").has_value());
}

TEST_F(TransactionTest, CommitUndoesOpenSavepointsAndCommitsTheRest) {
  auto tx = tx_begin(*db_);
  insert(1);
  auto sp = tx_savepoint_named(*tx, "open");
  ASSERT_TRUE(sp.ok());
  insert(2);
  ASSERT_TRUE(conn().exec("CREATE TEMP TABLE __binds_1(x)").ok());
  ASSERT_TRUE(tx_commit(std::move(*tx)).ok());
  // A plain SQL COMMIT would keep row 2, since it releases open savepoints. tx_commit treats an
  // unfinished savepoint as undone, so only row 1 from before it remains.
  EXPECT_EQ(rows(), std::vector<std::int64_t>{1});
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_FALSE(temp_table_exists("__binds_1"));
  EXPECT_FALSE(temp_table_exists("__nuxo_tx_clock"));
  // The savepoint outlived its transaction; its drop must run no SQL.
  statements_.clear();
  { Savepoint gone = std::move(*sp); }
  EXPECT_TRUE(statements_.empty());

  auto next = tx_begin(*db_);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(tx_rollback(std::move(*next)).ok());
}

TEST_F(TransactionTest, ClockTableHoldsTheBeginInstant) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok()) << tx.error();
  auto stmt = conn().prepare("SELECT count(*), min(epoch_millis) FROM temp.__nuxo_tx_clock");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_int64(0), 1);
  EXPECT_GE(stmt->column_int64(1), before);
  // The upper limit allows one minute for a slow machine.
  EXPECT_LE(stmt->column_int64(1), before + 60'000);
  // Ends the read before the rollback: it was stepped only once and is still active, and SQLite
  // refuses to drop a table while a read is active on the connection.
  stmt = Statement();
  EXPECT_TRUE(tx_rollback(std::move(*tx)).ok());
}

TEST_F(TransactionTest, DroppingAnUnfinishedTransactionRollsItBack) {
  {
    auto tx = tx_begin(*db_);
    ASSERT_TRUE(tx.ok());
    EXPECT_TRUE(temp_table_exists("__nuxo_tx_clock"));
    // Declared after tx and so destroyed before it: the savepoint goes first, then the transaction
    // rolls back the rest.
    auto sp = tx_savepoint(*tx);
    insert(1);
    load_new_label("L");
    // Registers the table with the transaction.
    tx->bind_backings().push_back(BindBacking{"__bound_x", nullptr});
    ASSERT_TRUE(conn().exec("CREATE TEMP TABLE __bound_x(x)").ok());
  }
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(temp_table_exists("__nuxo_tx_clock"));
  EXPECT_FALSE(temp_table_exists("__bound_x"));
  EXPECT_FALSE(cached_label("L").has_value());
}

TEST_F(TransactionTest, CommitAfterSqliteRolledBackByItselfFails) {
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  auto sp = tx_savepoint(*tx);
  insert(1);
  load_new_label("L");
  ASSERT_TRUE(conn().exec("CREATE TEMP TABLE __binds_1(x)").ok());
  // Stand-in for SQLite ending the transaction on an I/O or disk-full error.
  ASSERT_TRUE(conn().exec("ROLLBACK").ok());
  // Created after the ROLLBACK, outside a transaction, so no rollback can remove it. The check
  // further down passes only if tx_commit drops leftover tables itself; __binds_1 already vanished
  // with the ROLLBACK.
  ASSERT_TRUE(conn().exec("CREATE TEMP TABLE __binds_2(x)").ok());

  auto savepoint = tx_savepoint(*tx);
  ASSERT_FALSE(savepoint.ok());
  EXPECT_EQ(savepoint.error(), "savepoint requires an active transaction");

  auto r = tx_commit(std::move(*tx));
  ASSERT_FALSE(r.ok());
  // The commit has to report the loss, because a success would tell the caller that row 1 was
  // stored.
  EXPECT_EQ(r.error(), "transaction was rolled back by the database before COMMIT; nothing was committed");
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(cached_label("L").has_value());
  EXPECT_FALSE(temp_table_exists("__binds_2"));
  // The Catalog holds no stale snapshot: a new transaction pairs up cleanly.
  EXPECT_FALSE(db_->catalog().holds_transaction_snapshot());

  // A finished transaction commits and rolls back as a no-op.
  EXPECT_TRUE(tx_commit(std::move(*tx)).ok());
  EXPECT_TRUE(tx_rollback(std::move(*tx)).ok());
}

TEST_F(TransactionTest, RollbackAfterSqliteRolledBackByItselfSucceeds) {
  auto tx = tx_begin(*db_);
  load_new_label("L");
  ASSERT_TRUE(conn().exec("ROLLBACK").ok());
  statements_.clear();
  // Unlike a commit, a rollback succeeds here, since the work is already undone as requested. The
  // Catalog still has to forget L, which the raw ROLLBACK did not tell it about.
  EXPECT_TRUE(tx_rollback(std::move(*tx)).ok());
  EXPECT_FALSE(cached_label("L").has_value());
}

TEST(TransactionFileTest, FailedCommitRollsEverythingBack) {
  TempDir dir;
  auto db = open_database(dir.file("g.db"));
  ASSERT_TRUE(db.ok());
  const Connection& conn = (*db)->connection();
  ASSERT_TRUE(conn.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                        "CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);")
                  .ok());
  auto tx = tx_begin(**db);
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(conn.exec("INSERT INTO child VALUES (42)").ok());  // violates the deferred key at COMMIT
  auto r = tx_commit(std::move(*tx));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
  // SQLite leaves the transaction open after a failed COMMIT of this kind, so tx_commit has to
  // roll back itself.
  EXPECT_FALSE(conn.in_transaction());
  auto count = conn.prepare("SELECT count(*) FROM child");
  ASSERT_TRUE(count->step().ok());
  EXPECT_EQ(count->column_int64(0), 0);

  // A new transaction on the same handle shows that the failed one left nothing in its way.
  auto again = tx_begin(**db);
  ASSERT_TRUE(again.ok()) << again.error();
}

}  // namespace
}  // namespace nuxo::core
