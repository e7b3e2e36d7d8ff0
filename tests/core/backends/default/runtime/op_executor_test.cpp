/*
 * Runs storage operations one at a time on a real SQLite connection and checks what they leave
 * behind. A TxFlags value travels from call to call and records who owns the open transaction, the
 * runtime (in_tx) or the host (in_caller_tx), so one sequence of operations has to share one
 * value. The tests compare that flag with the connection's own transaction state, with the rows
 * left in a small table and with the exact error text. The batch runner and the builders of
 * bind-table SQL are also called directly.
 */
#include "core/backends/default/runtime/op_executor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "core/database/database.h"
#include "core/database/sql_exec.h"
#include "core/backends/default/storage_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::query_int;

// Gives each test its own database with an empty table t, so the row counts in the tests can be
// absolute numbers.
class OpExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    exec_ok(conn(), "CREATE TABLE t(x INTEGER)");
  }
  const Connection& conn() { return db_->connection(); }
  // The flags go in by reference because begin, commit and a failing operation update them for the
  // next call.
  Status<std::string> apply(Op op, TxFlags& flags) { return apply_op_nonyield(conn(), op, flags); }
  // Counts on the connection that did the writing, so rows of a transaction still open are
  // included. A count alone therefore does not show that anything was committed, which is why the
  // tests also look at the transaction state.
  std::int64_t rows() { return query_int(conn(), "SELECT count(*) FROM t"); }

  std::unique_ptr<Database> db_;
};

Op exec(std::string sql) { return Op{Op::Exec{std::move(sql)}}; }

Op callback(RuntimeCallback f) { return Op{Op::Callback{std::move(f)}}; }

TEST_F(OpExecutor, OwnTransactionCommitsAndFirstFailureRollsBack) {
  TxFlags flags;
  ASSERT_TRUE(apply(Op{Op::BeginImmediate{}}, flags).ok());
  // The flag and SQLite's own state are checked together, since a flag that drifted from the
  // connection would make a later commit or rollback act on the wrong assumption.
  EXPECT_TRUE(flags.in_tx && conn().in_transaction());
  ASSERT_TRUE(apply(exec("INSERT INTO t VALUES (1)"), flags).ok());
  ASSERT_TRUE(apply(Op{Op::Commit{}}, flags).ok());
  EXPECT_FALSE(flags.in_tx || conn().in_transaction());
  EXPECT_EQ(rows(), 1);

  // The second transaction inserts 2 and then fails on a missing table. The failure itself ends
  // the transaction, so the count stays at the 1 row committed before and no separate rollback
  // operation is needed.
  ASSERT_TRUE(apply(Op{Op::BeginDeferred{}}, flags).ok());
  ASSERT_TRUE(apply(exec("INSERT INTO t VALUES (2)"), flags).ok());
  auto failed = apply(exec("INSERT INTO missing VALUES (3)"), flags);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "SQLite execute_batch failed: no such table: missing\n--- SQL ---\nINSERT INTO missing VALUES "
            "(3)\n-----------");
  EXPECT_FALSE(flags.in_tx || conn().in_transaction());
  EXPECT_EQ(rows(), 1);
}

// Inside a host transaction the executor never begins, commits or rolls back.
TEST_F(OpExecutor, HostTransactionIsLeftToTheHost) {
  exec_ok(conn(), "BEGIN");
  // The test sets in_caller_tx by hand to match the BEGIN above; the executor is told about the
  // host's transaction through this flag.
  TxFlags flags{.in_tx = false, .in_caller_tx = true};
  int standalone_calls = 0;
  auto count = [&](const Connection&) -> Status<StorageError> {
    ++standalone_calls;
    return {};
  };
  // The loop variable is a copy of the list's element, so it can be moved into the call. The
  // begins and the commit must succeed without effect, the callback must be skipped, and the two
  // rewrites insert 7 and 8, which gives the 2 rows counted below.
  for (Op op : {Op{Op::BeginDeferred{}}, Op{Op::BeginImmediate{}}, Op{Op::Commit{}},
                Op{Op::CallbackStandaloneTx{count}}, Op{Op::WholeGraphClear{"INSERT INTO t VALUES (7)"}},
                Op{Op::StandaloneGraphRewrite{"INSERT INTO t VALUES (8)"}}}) {
    ASSERT_TRUE(apply(std::move(op), flags).ok());
  }
  EXPECT_EQ(standalone_calls, 0);
  EXPECT_FALSE(apply(exec("SELECT nope"), flags).ok());
  EXPECT_TRUE(conn().in_transaction()) << "a failing op rolls nothing back";
  EXPECT_EQ(rows(), 2) << "the rewrites ran as plain batches inside the host's transaction";
  exec_ok(conn(), "COMMIT");
}

TEST_F(OpExecutor, NoOpsAndRefusals) {
  TxFlags flags;
  EXPECT_TRUE(apply(Op{Op::Commit{}}, flags).ok()) << "a commit without a begin does nothing";
  EXPECT_TRUE(apply(Op{Op::CreateOrTruncateBind{"temp.b", {}}}, flags).ok());
  // The SELECT names a column that does not exist, so success shows that the statement was not
  // run.
  EXPECT_TRUE(apply(Op{Op::InsertSelect{"t", {}, "SELECT nope"}}, flags).ok()) << "no columns: no SQL";
  int calls = 0;
  EXPECT_TRUE(apply(Op{Op::CallbackStandaloneTx{[&](const Connection&) -> Status<StorageError> {
                      ++calls;
                      return {};
                    }}},
                    flags)
                  .ok());
  EXPECT_EQ(calls, 0) << "outside the runtime's transaction the callback is skipped";

  // Pairs an operation this executor turns down with the exact text of its refusal. Both kinds of
  // bound-row source share one message.
  struct Refusal {
    Op op;
    std::string message;
  };
  Refusal refusals[] = {
      {Op{Op::MigrateDatabase{}}, "apply_op_nonyield: MigrateDatabase requires Nuxo migration context"},
      {Op{Op::YieldSelect{"SELECT 1", {}}}, "apply_op_nonyield: YieldSelect not supported here"},
      {Op{Op::BindRowsSource{"r", nullptr}}, "BindRowsSource requires the streaming executor"},
      {Op{Op::BindRowsMaterializedSource{"r", nullptr}}, "BindRowsSource requires the streaming executor"},
  };
  for (auto& r : refusals) {
    // Moves the operation out of the table entry; the message stays there for the comparison.
    auto result = apply(std::move(r.op), flags);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), r.message);
  }
}

// SQLite cannot run VACUUM inside a transaction, so the executor refuses with its own message.
// That refusal counts as a failed operation like any other: it rolls back the runtime's
// transaction, and the row inserted just before is gone.
TEST_F(OpExecutor, VacuumOnlyOutsideTransactions) {
  TxFlags flags;
  EXPECT_TRUE(apply(Op{Op::VacuumDatabase{}}, flags).ok());
  ASSERT_TRUE(apply(Op{Op::BeginImmediate{}}, flags).ok());
  ASSERT_TRUE(apply(exec("INSERT INTO t VALUES (1)"), flags).ok());
  auto refused = apply(Op{Op::VacuumDatabase{}}, flags);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "VACUUM DATABASE cannot run inside an open transaction");
  EXPECT_FALSE(flags.in_tx || conn().in_transaction()) << "the runtime's own transaction is rolled back";
  EXPECT_EQ(rows(), 0);
}

TEST_F(OpExecutor, CallbacksReportTheirMessage) {
  TxFlags flags;
  ASSERT_TRUE(apply(Op{Op::BeginImmediate{}}, flags).ok());
  ASSERT_TRUE(apply(exec("INSERT INTO t VALUES (1)"), flags).ok());
  // An engine error from a callback reaches the caller word for word, without the prefix and
  // quoted SQL that a failing batch gets. The rollback is the same in both cases.
  auto failed = apply(callback([](const Connection&) -> Status<StorageError> {
                        return Err(StorageError::engine("native varlen path has 1 nodes and 3 relationships"));
                      }),
                      flags);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "native varlen path has 1 nodes and 3 relationships");
  EXPECT_FALSE(flags.in_tx);
  EXPECT_EQ(rows(), 0);
}

// Once COMMIT has succeeded the transaction is over, even when dropping the
// clock table afterwards fails: the flag must not claim an open transaction.
TEST_F(OpExecutor, CommitClearsTheFlagBeforeTheClockDropCanFail) {
  TxFlags flags;
  ASSERT_TRUE(apply(Op{Op::BeginImmediate{}}, flags).ok());
  // Two rows are needed: after one step the reader below still has a row to come, so its statement
  // stays active. SQLite lets COMMIT succeed beside an active reader but refuses to drop the table
  // being read.
  ASSERT_TRUE(apply(exec("CREATE TEMP TABLE __nuxo_tx_clock(epoch_millis INTEGER NOT NULL);"
                         "INSERT INTO temp.__nuxo_tx_clock VALUES (1), (2);"),
                    flags)
                  .ok());
  // A reader in the middle of the clock table makes DROP TABLE fail.
  auto reader = conn().prepare("SELECT epoch_millis FROM temp.__nuxo_tx_clock");
  ASSERT_TRUE(reader.ok());
  // An error and an empty result both become false here, so the test goes on only with the reader
  // standing on a row.
  ASSERT_TRUE(reader->step().value_or(false));
  auto committed = apply(Op{Op::Commit{}}, flags);
  ASSERT_FALSE(committed.ok());
  EXPECT_NE(committed.error().find("locked"), std::string::npos) << committed.error();
  EXPECT_FALSE(flags.in_tx);
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(OpExecutor, FailingBatchQuotesItsSqlCutOnACharacterBoundary) {
  struct Case {
    std::string sql;
    std::size_t quoted;  // bytes of the SQL in the message
  };
  // The statement is 12 bytes long. In the accented text 12 bytes, 32752 spaces and the 3 bytes of
  // "-- " make 32767, so the first byte of the accented letter is number 32768. Cutting at the
  // limit of 32768 would keep half of the letter, hence the expected 32767. The plain text has no
  // such letter and is cut at 32768 exactly.
  const std::string bad = "SELECT nope;";
  // The 32,768th byte begins a two-byte character: the cut moves before it.
  const std::string accented = bad + std::string(32767 - bad.size() - 3, ' ') + "-- \xC3\xA9" + std::string(100, ' ');
  const Case cases[] = {
      {bad + std::string(40000 - bad.size(), ' '), 32768},
      {accented, 32767},
  };
  for (const auto& c : cases) {
    TxFlags flags;
    auto r = apply(exec(c.sql), flags);
    ASSERT_FALSE(r.ok());
    const std::string expected = "SQLite execute_batch failed: no such column: nope\n--- SQL ---\n" +
                                 c.sql.substr(0, c.quoted) + "\n-- [truncated: " + std::to_string(c.sql.size()) +
                                 " bytes total] --\n-----------";
    // Compares with == inside EXPECT_TRUE so that a mismatch prints two lengths and not two texts
    // of over 32 KB.
    EXPECT_TRUE(r.error() == expected) << "quoted " << r.error().size() << " bytes, expected " << expected.size();
  }
}

TEST_F(OpExecutor, BatchStepsEachStatementOnce) {
  // Three rows make the SELECT stop with rows still unread. The total of 4 shows that the INSERT
  // behind it ran once, and that the comment and the trailing blanks did not count as failing
  // statements.
  exec_ok(conn(), "INSERT INTO t VALUES (1), (2), (3)");
  // A statement that yields rows is not read further; the next still runs.
  ASSERT_TRUE(exec_sql_batch(conn(), "SELECT x FROM t; /* comment */ INSERT INTO t VALUES (4);  ").ok());
  EXPECT_EQ(rows(), 4);
}

TEST_F(OpExecutor, StandaloneRewriteRestoresForeignKeys) {
  for (bool on : {true, false}) {
    for (bool failing : {false, true}) {
      exec_ok(conn(), on ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF");
      TxFlags flags;
      // The failing script inserts a row before its error, so an unchanged count proves a rollback
      // and not merely that nothing ran.
      Op op{Op::StandaloneGraphRewrite{failing ? "INSERT INTO t VALUES (1); SELECT nope;" : "INSERT INTO t VALUES (1)"}};
      // Successful rounds add a row that stays for the later ones, so the count is compared with
      // its value at the start of the round.
      const auto before = rows();
      EXPECT_EQ(apply(std::move(op), flags).ok(), !failing);
      EXPECT_EQ(query_int(conn(), "PRAGMA foreign_keys"), on ? 1 : 0);
      EXPECT_EQ(rows(), before + (failing ? 0 : 1)) << "a failing rewrite rolls back its own transaction";
      EXPECT_FALSE(conn().in_transaction());
    }
  }
}

// The two builders treat names differently. Creating a table quotes its column names, so b"c
// becomes "b""c" with the inner quote doubled. The insert pastes the column names as they come, so
// a caller whose names need quotes must add them.
TEST_F(OpExecutor, BindTableSql) {
  EXPECT_EQ(create_or_truncate_bind_sql(Op::CreateOrTruncateBind{"temp.\"__binds_1\"", {"a", "b\"c"}}),
            "CREATE TEMP TABLE IF NOT EXISTS temp.\"__binds_1\" (\"a\" INTEGER, \"b\"\"c\" INTEGER);\n"
            "DELETE FROM temp.\"__binds_1\";");
  EXPECT_EQ(insert_select_sql(Op::InsertSelect{"temp.b", {"\"a\"", "\"b\""}, "SELECT 1, 2"}),
            "INSERT INTO temp.b (\"a\", \"b\") SELECT 1, 2");

  TxFlags flags;
  ASSERT_TRUE(apply(Op{Op::CreateOrTruncateBind{"temp.b", {"a", "b"}}}, flags).ok());
  ASSERT_TRUE(apply(Op{Op::InsertSelect{"temp.b", {"a", "b"}, "SELECT 1, 2"}}, flags).ok());
  // The table exists by now, so CREATE does nothing and the DELETE that follows it removes the row
  // inserted above.
  ASSERT_TRUE(apply(Op{Op::CreateOrTruncateBind{"temp.b", {"a", "b"}}}, flags).ok());
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM temp.b"), 0) << "an existing table is emptied";
}

// Only the host's bound rows (temporary virtual tables, made by binding) and
// the engine's own row tables pass; any other table or view is refused
// without naming what exists.
TEST_F(OpExecutor, EnsureBindSource) {
  exec_ok(conn(), "CREATE TEMP TABLE tmp_rows(a); CREATE VIEW main_view AS SELECT x FROM t; "
                  "CREATE TEMP TABLE __nuxo_engine_made(a);");
  TxFlags flags;
  EXPECT_TRUE(apply(Op{Op::EnsureBindSource{"__nuxo_engine_made"}}, flags).ok());
  // The list mixes an ordinary temporary table, a view, stored tables and a name that does not
  // exist. They share one message, so a caller cannot tell a refused table from an absent one.
  for (const char* name : {"tmp_rows", "main_view", "t", "node", "sqlite_master", "gone"}) {
    auto refused = apply(Op{Op::EnsureBindSource{name}}, flags);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error(), std::string("no bound rows named '") + name + "'");
  }
}

// The alias takes the counter's value before it is raised: 3 gives b_3 and leaves 4. The tags are
// pinned at three points, so a change that renumbers these operations shows up here.
TEST(OpModel, AliasNamesAndTags) {
  std::uint64_t counter = 3;
  EXPECT_EQ(next_alias_name(counter, "b"), "b_3");
  EXPECT_EQ(counter, 4u);
  EXPECT_EQ(Op{Op::BeginDeferred{}}.tag(), 0u);
  EXPECT_EQ(Op{Op::YieldSelect{}}.tag(), 10u);
  EXPECT_EQ(Op{Op::EnsureBindSource{}}.tag(), 15u);
}

}  // namespace
}  // namespace nuxo::core
