#include "core/backends/default/runtime/statement_stream.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/command_plans.h"
#include "core/backends/default/runtime/result_rows.h"
#include "core/backends/default/runtime/row_cursor.h"
#include "core/database/database.h"
#include "core/database/script_run.h"
#include "core/database/transaction.h"
#include "core/backends/default/storage_fixture.h"
#include "core/database/temp_dir.h"
#include "scripted_front_end.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::fixed;
using testing::query_int;
using testing::read_plan;
using testing::ScriptedFrontEnd;
using testing::write_plan;

using Rows = std::vector<std::vector<std::string>>;

// Every cell of every row as display text ("NULL" for null).
Result<Rows, std::string> read_all(std::shared_ptr<ResultTable> table) {
  // Opening the cursor and stepping it can both fail, as they may for a stale table; the error is
  // then returned and the rows read so far are dropped.
  auto cursor = open_row_cursor(std::move(table));
  if (!cursor) return Err(std::move(cursor).error());
  Rows rows;
  while (true) {
    auto more = cursor->next();
    if (!more) return Err(std::move(more).error());
    // A false value is the ordinary end of the rows; errors have already been returned above.
    if (!*more) return rows;
    std::vector<std::string> row;
    for (const auto& cell : cursor->row()) {
      switch (cell.kind) {
        case types::CellKind::Null: row.emplace_back("NULL"); break;
        case types::CellKind::Integer: row.push_back(std::to_string(cell.integer)); break;
        // The remaining kinds are read through cell.text(). The queries read this way in these
        // tests return only integers, texts and nulls.
        default: row.emplace_back(cell.text()); break;
      }
    }
    rows.push_back(std::move(row));
  }
}

// Gives each test a fresh in-memory database with a scripted front end and an empty table t. A
// test that needs a file calls open() again with a path.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { open(std::nullopt); }

  void open(std::optional<std::string> path) {
    // The old database is closed before the path is opened, because MigrateAnOlderFile opens the
    // same file twice in a row.
    db_.reset();
    auto opened = open_database(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(*opened);
    // Each open() installs a new front end, so scripts defined earlier are gone and have to be
    // defined after the last open().
    front_end_ = std::make_shared<ScriptedFrontEnd>();
    db_->set_script_front_end(front_end_);
    // A reopened file already has the table, hence IF NOT EXISTS.
    exec_ok(conn(), "CREATE TABLE IF NOT EXISTS t(x INTEGER)");
  }

  const Connection& conn() { return db_->connection(); }
  std::int64_t count() { return query_int(conn(), "SELECT count(*) FROM t"); }

  std::unique_ptr<StatementStream> start(const std::string& script) {
    auto stream = exec_start(*db_, script, {});
    EXPECT_TRUE(stream.ok()) << stream.error();
    // A script that fails to start is reported above and gives a null pointer, which callers must
    // not dereference.
    return stream ? std::move(*stream) : nullptr;
  }

  // The next table of the stream, shared for reading; fails the test at an
  // error or at the end.
  std::shared_ptr<ResultTable> next(StatementStream& stream) {
    auto table = stream.next_table();
    EXPECT_TRUE(table.ok()) << table.error();
    // There are two layers: the result may hold an error, and the optional inside it is empty at
    // the end of the script.
    if (!table || !*table) {
      ADD_FAILURE() << "no table";
      return nullptr;
    }
    return std::make_shared<ResultTable>(std::move(**table));
  }

  // This is more than a check: the pull also commits the statement whose table came last and runs
  // any statements after it, so tests call it before they look at the final state.
  void expect_end(StatementStream& stream) {
    auto end = stream.next_table();
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_FALSE(end->has_value());
  }

  std::string next_error(StatementStream& stream) {
    auto r = stream.next_table();
    EXPECT_FALSE(r.ok());
    return r ? "<no error>" : r.error();
  }

  std::unique_ptr<Database> db_;
  std::shared_ptr<ScriptedFrontEnd> front_end_;
};

TEST_F(StreamTest, WriteOnlyScriptEndsAfterCommitting) {
  front_end_->define("w", {fixed(write_plan({"INSERT INTO t VALUES (1)"})),
                           fixed(write_plan({"INSERT INTO t VALUES (2)"}))});
  auto stream = start("w");
  expect_end(*stream);
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(count(), 2);
  // Pulling again after the end is allowed and gives the end once more.
  expect_end(*stream);
}

TEST_F(StreamTest, TableComesWithTheStatementTransactionOpen) {
  front_end_->define("r", {fixed(read_plan("SELECT 41 + 1 AS answer"))});
  auto stream = start("r");
  auto table = next(*stream);
  ASSERT_TRUE(table);
  // The yield stands before the Commit op in the plan, so the transaction is still open here; the
  // next pull runs the commit.
  EXPECT_TRUE(conn().in_transaction());
  EXPECT_EQ(table->column_names(), std::vector<std::string>{"answer"});
  EXPECT_EQ(table->column_kinds(), std::vector<std::uint8_t>{0});
  expect_end(*stream);
  EXPECT_FALSE(conn().in_transaction());
  // The table is read only now, after its statement has committed, and still gives its row.
  EXPECT_EQ(*read_all(table), (Rows{{"42"}}));
}

TEST_F(StreamTest, CollectedRowsOwnTheirTexts) {
  front_end_->define("rows", {fixed(read_plan("SELECT 'a' || x AS s, NULL AS n, x FROM (SELECT 1 AS x UNION ALL "
                                              "SELECT 2 UNION ALL SELECT 3) ORDER BY x"))});
  // The 2 is the row limit, so only two of the query's three rows arrive.
  auto table = exec_one(*db_, "rows", RunOptions{2, {}});
  ASSERT_TRUE(table.ok()) << table.error();
  std::vector<OwnedRow> rows;
  ASSERT_TRUE(collect_result_rows(std::move(**table), rows).ok());
  ASSERT_EQ(rows.size(), 2u) << "the row limit holds";
  // The text was computed by the query ('a' || 2 gives a2), and the collected row holds its own
  // copy, so it can be read after the table has been consumed.
  EXPECT_EQ(rows[1][0].kind, types::CellKind::OwnedText);
  EXPECT_EQ(rows[1][0].text(), "a2");
  EXPECT_EQ(rows[1][1].kind, types::CellKind::Null);
  EXPECT_EQ(rows[1][2].integer, 2);
}

TEST_F(StreamTest, ColumnKindsArePaddedOrCut) {
  // One kind for two columns is padded with 0, giving {1, 0}; three kinds for one column are cut
  // to the first, giving {2}.
  front_end_->define("k", {fixed(read_plan("SELECT 1 AS a, 2 AS b", {1})),
                           fixed(read_plan("SELECT 1 AS a", {2, 3, 1}))});
  auto stream = start("k");
  EXPECT_EQ(next(*stream)->column_kinds(), (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(next(*stream)->column_kinds(), (std::vector<std::uint8_t>{2}));
}

TEST_F(StreamTest, EachStatementIsPlannedAfterTheOnesBeforeItRan) {
  // The second statement's plan depends on what the first wrote, as a plan
  // that resolves dictionary ids would.
  auto plan_from_state = [](Database& db) -> Result<StatementPlan, std::string> {
    // Planned up front, before the first statement ran, this would count 0 rows; the test expects
    // the 3 just inserted.
    auto n = testing::query_int(db.connection(), "SELECT count(*) FROM t");
    return read_plan("SELECT " + std::to_string(n) + " AS seen_at_planning");
  };
  front_end_->define("w;r", {fixed(write_plan({"INSERT INTO t VALUES (1), (2), (3)"})), plan_from_state});
  auto stream = start("w;r");
  EXPECT_EQ(*read_all(next(*stream)), (Rows{{"3"}}));
}

TEST_F(StreamTest, FailingStatementLeavesNothingAndTheNextStatementRuns) {
  // Two batches succeed before the third fails, so there is both a stored row and a temporary
  // table to undo.
  StatementPlan failing = write_plan({"INSERT INTO t VALUES (1)", "CREATE TEMP TABLE __binds_1(a)", "SELECT nope"});
  front_end_->define("f", {fixed(std::move(failing)), fixed(write_plan({"INSERT INTO t VALUES (2)"}))});
  auto stream = start("f");
  // The caller sees SQLite's message, never the generated SQL.
  EXPECT_EQ(next_error(*stream), "no such column: nope");
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(count(), 0);
  // SQLite's transactions cover temporary tables as well, so the rollback removes this one
  // together with the row.
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM sqlite_temp_master WHERE name = '__binds_1'"), 0);
  // An error does not end the stream: the next pull goes on with the second statement.
  expect_end(*stream);
  EXPECT_EQ(count(), 1) << "the statement after the failed one ran";
}

TEST_F(StreamTest, FailingStatementInsideAHostTransactionLeavesItUsable) {
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  // The host's own row has to survive the failing statement. The count is 1 after the failure, and
  // 2 once the second statement has added its row.
  exec_ok(conn(), "INSERT INTO t VALUES (100)");
  front_end_->define("f", {fixed(write_plan({"INSERT INTO t VALUES (1)", "SELECT nope"})),
                           fixed(write_plan({"INSERT INTO t VALUES (2)"}))});
  auto stream = tx_exec_start(tx->ref(), "f", {});
  ASSERT_TRUE(stream.ok());
  EXPECT_FALSE((*stream)->next_table().ok());
  EXPECT_TRUE(conn().in_transaction());
  EXPECT_EQ(count(), 1) << "only the statement's own work was undone";
  // The savepoint that guards a statement inside a host transaction does not show among the host's
  // own names.
  EXPECT_TRUE(tx->savepoint_names().empty());
  expect_end(**stream);
  // The stream was started from tx->ref(), so it is dropped before tx is moved into the commit.
  stream->reset();
  ASSERT_TRUE(tx_commit(std::move(*tx)).ok());
  EXPECT_EQ(count(), 2);
}

TEST_F(StreamTest, HostSavepointOpenedDuringAStatementStaysInStep) {
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  // A write followed by a callback after its result: the statement is still
  // open when its table comes back.
  StatementPlan plan = write_plan({"INSERT INTO t VALUES (1)"});
  // Both inserts go just before the final Commit, so the order becomes insert, select, callback,
  // commit, and work remains after the table has been handed out.
  plan.ops.insert(plan.ops.end() - 1, Op{Op::YieldSelect{"SELECT 1 AS one", {}}});
  plan.ops.insert(plan.ops.end() - 1, Op{Op::Callback{[](const Connection&) -> Status<StorageError> { return {}; }}});
  front_end_->define("w", {fixed(std::move(plan))});
  auto stream = tx_exec_start(tx->ref(), "w", {});
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE(next(**stream));
  // Opened while the statement is unfinished, this savepoint nests inside the statement's own. In
  // SQLite, releasing an outer savepoint also releases those opened after it.
  auto sp = tx_savepoint(*tx);
  ASSERT_TRUE(sp.ok());
  expect_end(**stream);
  // Releasing the statement's savepoint released the host's newer one too.
  EXPECT_TRUE(tx->savepoint_names().empty());
  EXPECT_FALSE(savepoint_release(std::move(*sp)).ok()) << "an ended savepoint is no longer there";
  stream->reset();
  ASSERT_TRUE(tx_commit(std::move(*tx)).ok());
  EXPECT_EQ(count(), 1);
}

TEST_F(StreamTest, DroppingTheStreamAfterAWriteTableRollsTheWriteBack) {
  StatementPlan plan = write_plan({"INSERT INTO t VALUES (1)"});
  // The yield is placed ahead of the Commit, so the caller holds the table while the insert is
  // still uncommitted. Dropping the stream at that point has to undo it.
  plan.ops.insert(plan.ops.end() - 1, Op{Op::YieldSelect{"SELECT count(*) AS n FROM t", {}}});
  front_end_->define("w", {fixed(std::move(plan))});
  auto stream = start("w");
  ASSERT_TRUE(next(*stream));
  stream.reset();
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(count(), 0);
}

// A rollback forgets the Catalog's rows: SQLite hands the undone id out
// again, and a stale cache would map it to the old name.
TEST_F(StreamTest, RollbackResetsTheCatalog) {
  // This step only inserts the label row; the second callback puts it in the cache by looking up
  // its id.
  auto cache_gone = [](const Connection& c) -> Status<StorageError> {
    return c.exec("INSERT INTO label_type(type) VALUES ('Gone')");
  };
  // A callback receives only the connection, so the Catalog is reached through this captured
  // pointer; db_ is not replaced during the test.
  Database* db = db_.get();
  StatementPlan plan = write_plan({});
  plan.ops.insert(plan.ops.end() - 1, Op{Op::Callback{cache_gone}});
  plan.ops.insert(plan.ops.end() - 1, Op{Op::Callback{[db](const Connection& c) -> Status<StorageError> {
                    auto id = db->catalog().cached_label_id(c, "Gone");
                    if (!id) return Err(id.error());
                    // Fails on purpose once the id has been cached, which forces the rollback the
                    // test is about.
                    return Err(StorageError::engine("fail after caching"));
                  }}});
  front_end_->define("f", {fixed(std::move(plan))});
  auto stream = start("f");
  EXPECT_EQ(next_error(*stream), "fail after caching");
  // With the first row undone, this insert can receive the id that 'Gone' had.
  exec_ok(conn(), "INSERT INTO label_type(type) VALUES ('Other')");
  auto gone = db_->catalog().cached_label_id(conn(), "Gone");
  ASSERT_TRUE(gone.ok());
  // The lookup succeeds but finds nothing, as the name is neither stored nor still cached.
  EXPECT_FALSE(gone->has_value());
}

TEST_F(StreamTest, TablesOverTemporaryResultsGoStaleWhenTheNextStatementRuns) {
  StatementPlan temp = read_plan("SELECT a FROM temp.__binds_1 ORDER BY a");
  // read_plan gives cleanup, begin, select, commit, so position 2 is right after the begin. The
  // temporary table has to exist before the select that reads it, and after the cleanup.
  temp.ops.insert(temp.ops.begin() + 2, Op{Op::Exec{"CREATE TEMP TABLE __binds_1(a); INSERT INTO __binds_1 VALUES (5)"}});
  front_end_->define("temp;storage", {fixed(std::move(temp)), fixed(read_plan("SELECT count(*) AS n FROM t"))});
  front_end_->define("other", {fixed(read_plan("SELECT 1"))});
  auto stream = start("temp;storage");
  auto over_temp = next(*stream);
  EXPECT_EQ(*read_all(over_temp), (Rows{{"5"}}));
  // This pull finishes the first statement and runs the second, and that is what makes the earlier
  // table stale.
  auto over_storage = next(*stream);
  auto stale = read_all(over_temp);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "result table is stale: a later statement has run on this database");
  expect_end(*stream);
  stream.reset();
  ASSERT_TRUE(run_script(*db_, "other", {}).ok());
  EXPECT_EQ(*read_all(over_storage), (Rows{{"0"}})) << "a table over stored data keeps working";
}

TEST_F(StreamTest, TablesThroughTemporaryViewsGoStaleToo) {
  StatementPlan view = read_plan("SELECT count(*) AS n FROM temp.__union_rows_v");
  // The view reads the stored table main.t but is itself temporary, so a table that goes through
  // it must become stale although no temporary table holds its rows.
  view.ops.insert(view.ops.begin() + 2, Op{Op::Exec{"CREATE TEMP VIEW __union_rows_v AS SELECT x FROM main.t"}});
  front_end_->define("view", {fixed(std::move(view))});
  front_end_->define("other", {fixed(read_plan("SELECT 1"))});
  auto table = exec_one(*db_, "view", {});
  ASSERT_TRUE(table.ok()) << table.error();
  auto shared = *table;
  EXPECT_EQ(*read_all(shared), (Rows{{"0"}}));
  ASSERT_TRUE(run_script(*db_, "other", {}).ok());
  auto stale = read_all(shared);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "result table is stale: a later statement has run on this database");
}

TEST_F(StreamTest, OneTableRunAndItsMessages) {
  front_end_->define("none", {fixed(write_plan({"INSERT INTO t VALUES (1)"}))});
  front_end_->define("two", {fixed(read_plan("SELECT 1")), fixed(read_plan("SELECT 2"))});
  front_end_->define("one", {fixed(write_plan({"INSERT INTO t VALUES (9)"})), fixed(read_plan("SELECT max(x) FROM t"))});
  auto none = exec_one(*db_, "none", {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "query produced no result tables");
  // The refusal does not undo the write: its statement had already committed when the script
  // turned out to have no table.
  EXPECT_EQ(count(), 1) << "the script ran to its end first";
  auto two = exec_one(*db_, "two", {});
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error(), "query produced multiple tables; use nuxo_exec_start and nuxo_stream_next_table to stream them");
  auto one = exec_one(*db_, "one", {});
  ASSERT_TRUE(one.ok()) << one.error();
  // exec_one finishes the script before it returns, so no transaction is left open while the table
  // can still be read.
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(*read_all(*one), (Rows{{"9"}}));
}

TEST_F(StreamTest, RowLimitOfEveryTable) {
  front_end_->define("r", {fixed(read_plan("WITH RECURSIVE s(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM s WHERE v < 5) SELECT v FROM s"))});
  // A limit of 0 gives no rows; it does not mean unlimited, and it differs from leaving the
  // options out, as other tests do. With 9, all five rows come.
  for (auto [limit, rows] : {std::pair<std::uint64_t, std::size_t>{2, 2}, {0, 0}, {9, 5}}) {
    auto table = exec_one(*db_, "r", {.row_limit = limit, .params = {}});
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(read_all(*table)->size(), rows) << limit;
  }
}

TEST_F(StreamTest, AnalyzeRunsBeforeItsTable) {
  // analyze_plan is passed as the function itself, so it is called with the database when the
  // stream reaches it. migrate_plan() needs no database and is wrapped in fixed() where it is
  // used.
  front_end_->define("analyze", {analyze_plan});
  auto stream = start("analyze");
  auto table = next(*stream);
  // ANALYZE creates sqlite_stat1, so finding it here shows that the command ran before its table
  // was handed out.
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), 1);
  EXPECT_EQ(*read_all(table), (Rows{{"ANALYZE done"}}));
  EXPECT_EQ(table->column_names(), std::vector<std::string>{"msg"});
  expect_end(*stream);
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(StreamTest, AnalyzeThenMigrateIsTwoTables) {
  front_end_->define("ANALYZE; MIGRATE DATABASE", {analyze_plan, fixed(migrate_plan())});
  auto one = exec_one(*db_, "ANALYZE; MIGRATE DATABASE", {});
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error(), "query produced multiple tables; use nuxo_exec_start and nuxo_stream_next_table to stream them");
  auto stream = start("ANALYZE; MIGRATE DATABASE");
  EXPECT_EQ(*read_all(next(*stream)), (Rows{{"ANALYZE done"}}));
  // A database that is already current reports the same version on both sides and a null detail.
  EXPECT_EQ(*read_all(next(*stream)), (Rows{{"9", "9", "already_current", "NULL"}}));
  expect_end(*stream);
}

TEST_F(StreamTest, MigrateAnOlderFile) {
  testing::TempDir dir;
  const std::string path = dir.file("v8.nuxo");
  open(path);
  // Only the version number is lowered, and the file is then opened again so that the new Database
  // starts out at version 8.
  exec_ok(conn(), "PRAGMA user_version = 8");
  open(path);
  ASSERT_EQ(db_->schema_version(), 8);
  front_end_->define("MIGRATE DATABASE", {fixed(migrate_plan())});
  front_end_->define("ANALYZE", {analyze_plan});
  // The stream starts normally; the refusal comes when the statement is planned, on the first
  // pull. Position 0 means that the message begins with this text.
  EXPECT_EQ(next_error(*start("ANALYZE")).find("Nuxo database schema version 8 is read-only"), 0u);
  auto stream = start("MIGRATE DATABASE");
  auto table = next(*stream);
  EXPECT_EQ(table->column_names(), (std::vector<std::string>{"from_version", "to_version", "status", "detail"}));
  EXPECT_EQ(*read_all(table),
            (Rows{{"8", "9", "migrated", "v8_to_v9_semantic_index_catalog_not_null_primary_keys"}}));
  // The open Database reports the new version without being reopened.
  EXPECT_EQ(db_->schema_version(), 9);
}

TEST_F(StreamTest, MigrateAndVacuumRefusedInsideAHostTransaction) {
  front_end_->define("MIGRATE DATABASE", {fixed(migrate_plan())});
  front_end_->define("VACUUM DATABASE", {vacuum_plan});
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  exec_ok(conn(), "INSERT INTO t VALUES (1)");
  for (const char* script : {"MIGRATE DATABASE", "VACUUM DATABASE"}) {
    auto stream = tx_exec_start(tx->ref(), script, {});
    ASSERT_TRUE(stream.ok()) << "refused when it runs, not when it starts";
    EXPECT_EQ(next_error(**stream), std::string(script) + " cannot run inside an open transaction");
    // The refusal must not end the host's transaction; its insert is committed after the loop and
    // counted.
    EXPECT_TRUE(conn().in_transaction());
  }
  ASSERT_TRUE(tx_commit(std::move(*tx)).ok());
  EXPECT_EQ(count(), 1);
  // The same script works once the transaction is over, so the refusal depended only on the open
  // transaction.
  auto vacuumed = exec_one(*db_, "VACUUM DATABASE", {});
  ASSERT_TRUE(vacuumed.ok()) << vacuumed.error();
}

TEST_F(StreamTest, StreamAfterItsTransactionEndedRefuses) {
  front_end_->define("r", {fixed(read_plan("SELECT 1"))});
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok());
  auto stream = tx_exec_start(tx->ref(), "r", {});
  ASSERT_TRUE(stream.ok());
  // The transaction ends while the stream still exists. The stream has to notice this itself and
  // refuse on its next pull instead of running its statement.
  ASSERT_TRUE(tx_rollback(std::move(*tx)).ok());
  EXPECT_EQ(next_error(**stream), "the stream's transaction has already ended");
}

TEST_F(StreamTest, PragmaRunsOutsideTheStatementTransaction) {
  front_end_->define("pragma", {[](Database&) { return pragma_plan("foreign_keys", PragmaWord{"OFF"}); }});
  ASSERT_TRUE(run_script(*db_, "pragma", {}).ok());
  EXPECT_EQ(query_int(conn(), "PRAGMA foreign_keys"), 0) << "inside a transaction it would do nothing";
}

TEST(PragmaPlan, TextsAndRefusals) {
  struct Case {
    std::string_view name;
    std::optional<PragmaValue> value;
    std::string sql;  // empty: refused
  };
  const Case cases[] = {
      {"journal_mode", std::nullopt, "PRAGMA journal_mode;"},
      {"user_version", std::int64_t{3}, "PRAGMA user_version=3;"},
      {"main.cache_size", std::int64_t{-20}, "PRAGMA main.cache_size=-20;"},
      {"application_id", std::string("it's"), "PRAGMA application_id='it''s';"},
      {"journal_mode", PragmaWord{"WAL"}, "PRAGMA journal_mode=WAL;"},
      {"user_version=1; DROP TABLE node", std::nullopt, ""},
      {"1abc", std::nullopt, ""},
      {"a.b.c", std::nullopt, ""},
      {".x", std::nullopt, ""},
      {"journal_mode", PragmaWord{"WAL; DROP TABLE node"}, ""},
  };
  for (const auto& c : cases) {
    auto plan = pragma_plan(c.name, c.value);
    if (c.sql.empty()) {
      ASSERT_FALSE(plan.ok()) << c.name;
      // The prefix stops before the word name, because the last case is refused for its value.
      EXPECT_TRUE(plan.error().starts_with("Invalid query: PRAGMA ")) << plan.error();
      continue;
    }
    ASSERT_TRUE(plan.ok()) << c.name;
    ASSERT_EQ(plan->ops.size(), 1u);
    EXPECT_EQ(std::get<Op::Exec>(plan->ops[0].kind).sql, c.sql);
    EXPECT_FALSE(plan->statement_transaction);
  }
}

}  // namespace
}  // namespace nuxo::core
