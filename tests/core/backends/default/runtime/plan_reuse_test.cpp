/*
 * Checks that a query's plan is kept and reused while the catalog stands still, and dropped once a
 * change could make it wrong. A query text runs through exec_one, its rows are flattened into a
 * string, and a trace hook on the first handle tells whether that run was planned or reused. A
 * second handle on the same file supplies changes the first one did not make. Further tests look
 * at the catalog stamp, comparing the kept value with a fresh read, and at lone_select, which
 * picks out plans made of a single SELECT.
 */
#include "core/backends/default/runtime/plan_reuse.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/catalog_stamp.h"
#include "core/backends/default/runtime/row_cursor.h"
#include "core/backends/default/runtime/statement_stream.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/database/database.h"
#include "core/database/script_run.h"
#include "core/database/temp_dir.h"
#include "core/database/transaction.h"
#include "core/query_params.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::TempDir;

// The first column of every row, joined by ","; or "error: " and the text.
std::string first_cells(Result<std::shared_ptr<ResultTable>, std::string> table) {
  // Failures at any stage come back as text, so a broken run shows up as a mismatch with the error
  // in it. A result without rows gives the empty string.
  if (!table) return "error: " + table.error();
  auto cursor = open_row_cursor(std::move(*table));
  if (!cursor) return "error: " + cursor.error();
  std::string out;
  while (true) {
    auto more = cursor->next();
    if (!more) return "error: " + more.error();
    if (!*more) return out;
    if (!out.empty()) out += ",";
    // Takes the front cell without a check, so the query must return at least one column. Integers
    // are printed as numbers, and a cell of another kind is read as text.
    const auto& cell = cursor->row().front();
    out += cell.kind == types::CellKind::Integer ? std::to_string(cell.integer) : std::string(cell.text());
  }
}

// Two handles on one file. Every SQL statement the first one starts is
// recorded, so a test can tell a planned run (its plan clears the engine's
// temporary objects first) from a reused one (its kept SELECT runs alone).
class PlanReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both handles open the same file, and it is their separate connections that make a write
    // through other_ a foreign change for db_.
    for (auto* db : {&db_, &other_}) {
      auto opened = open_database(dir_.file("g.nuxo"));
      ASSERT_TRUE(opened.ok()) << opened.error();
      *db = std::move(*opened);
    }
    // The trace is set on the first handle's connection alone, so work done through other_ does
    // not move the count.
    sqlite3_trace_v2(db_->connection().get(), SQLITE_TRACE_STMT, &PlanReuseTest::trace, this);
  }

  // SQLite calls this as a statement starts and passes the statement itself as the third argument.
  // The comparison adds 1 or 0 to the counter. It depends on the opening words of the cleanup's
  // query: if those change, planned runs look like reused ones and the tests built on planned()
  // mislead.
  static int trace(unsigned, void* self, void* stmt, void*) {
    const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<PlanReuseTest*>(self)->cleanups_ += sql.starts_with("SELECT name, type FROM sqlite_temp_master");
    return 0;
  }

  std::string run(Database& db, const std::string& text) { return first_cells(exec_one(db, text, {})); }
  std::string run(const std::string& text) { return run(*db_, text); }
  // A fatal failure leaves this helper but not the test that called it, which goes on and reports
  // its own mismatches too.
  void write(Database& db, const std::string& text) { ASSERT_TRUE(run_script(db, text, {}).ok()) << text; }

  // Runs `text` on the first handle; whether the run planned it afresh.
  bool planned(const std::string& text, std::string* rows = nullptr) {
    // Compares the count before and after the run, so cleanups of earlier runs do not matter.
    const int before = cleanups_;
    std::string out = run(text);
    if (rows != nullptr) *rows = out;
    return cleanups_ != before;
  }

  // Three runs: the plan is kept by the second and reused by the third.
  void keep(const std::string& text, const std::string& rows) {
    // The first two runs are checked for their rows alone, since either may still plan. Only the
    // third has to be a reuse.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(run(text), rows) << text;
    std::string third;
    ASSERT_FALSE(planned(text, &third)) << text << ": the third run reuses the plan";
    ASSERT_EQ(third, rows) << text;
  }

  // Declared before the handles and so destroyed after them: both connections are closed by the
  // time the directory object goes.
  TempDir dir_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<Database> other_;
  int cleanups_ = 0;
};

TEST_F(PlanReuseTest, ReusedPlanSeesLabelGroupsMadeLaterByEitherHandle) {
  write(*db_, "CREATE (:Person {id: 1}), (:Person {id: 2})");
  const std::string text = "MATCH (n:Person) RETURN n.id AS id";
  keep(text, "1,2");

  // The node has a combination of labels not used before. A plan that still listed the groups
  // known to contain Person would return 1,2 and miss node 5.
  write(*db_, "CREATE (:Person:Extra {id: 5})");
  std::string rows;
  EXPECT_TRUE(planned(text, &rows));
  EXPECT_EQ(rows, "1,2,5");

  keep(text, "1,2,5");
  write(*other_, "CREATE (:Other:Person {id: 6})");
  EXPECT_TRUE(planned(text, &rows)) << "a change by another handle replans too";
  EXPECT_EQ(rows, "1,2,5,6");
  // The replanning run keeps its plan at once, so the very next run is a reuse; keep() is more
  // lenient and allows two runs first.
  EXPECT_FALSE(planned(text, &rows));
  EXPECT_EQ(rows, "1,2,5,6");
}

// Names without a row compile to matches of nothing; the reused plan must
// not go on matching nothing once they exist.
TEST_F(PlanReuseTest, NamesUnknownWhenPlannedAreSeenOnceCreated) {
  struct Case {
    std::string query;
    std::string create;
  };
  // One case each for a label, a property key and a relationship type that do not exist when the
  // query is first planned.
  const Case cases[] = {
      {"MATCH (n:Later) RETURN count(*) AS c", "CREATE (:Later)"},
      {"MATCH (n) WHERE n.later_key = 1 RETURN count(*) AS c", "CREATE ({later_key: 1})"},
      {"MATCH ()-[r:LATER]->() RETURN count(*) AS c", "CREATE ()-[:LATER]->()"},
  };
  for (const Case& c : cases) {
    keep(c.query, "0");
    write(*db_, c.create);
    EXPECT_EQ(run(c.query), "1") << c.query << " after a write through the same handle";
    keep(c.query, "1");
    // The name exists already this time, so the write adds a row rather than a name. The result
    // must rise from 1 to 2 whether the run reuses its plan or not, which is why no plan count is
    // checked.
    write(*other_, c.create);
    EXPECT_EQ(run(c.query), "2") << c.query << " after a write through another handle";
  }
}

// A label made in a rolled-back host transaction leaves its id free for the
// next label: a plan kept inside the transaction must not match that one.
TEST_F(PlanReuseTest, RolledBackTransactionVoidsPlansOnItsIds) {
  const std::string text = "MATCH (n:Ghost) RETURN count(*) AS c";
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok()) << tx.error();
  ASSERT_TRUE(tx_run_script(tx->ref(), "CREATE (:Ghost)", {}).ok());
  // Three runs, as in keep(), give the plan the chance to be kept while the label's id exists only
  // inside this transaction. Stream and table end with each round, before the rollback.
  for (int i = 0; i < 3; ++i) {
    auto stream = tx_exec_start(tx->ref(), text, {});
    ASSERT_TRUE(stream.ok()) << stream.error();
    auto table = (*stream)->next_table();
    ASSERT_TRUE(table.ok() && table->has_value());
    EXPECT_EQ(first_cells(std::make_shared<ResultTable>(std::move(**table))), "1");
  }
  ASSERT_TRUE(tx_rollback(std::move(*tx)).ok());

  // Through the other handle, so that nothing of this one changes but the
  // rollback.
  write(*other_, "CREATE (:Haunt)");
  // A plan left over from the transaction would look for the freed id, find the :Haunt node there
  // and answer 1. The query after it shows that the node is really there, so the 0 does not come
  // from a write that failed to land.
  EXPECT_EQ(run(text), "0");
  EXPECT_EQ(run("MATCH (n:Haunt) RETURN count(*) AS c"), "1");
}

TEST_F(PlanReuseTest, TwoTablesOfOneTextReadTogether) {
  write(*db_, "CREATE (:P {v: 1}), (:P {v: 2}), (:P {v: 3})");
  const std::string text = "MATCH (n:P) RETURN n.v AS v";
  keep(text, "1,2,3");

  // Both tables are opened before either is read. One SQLite statement has one position, so two
  // tables sharing the kept one would split the rows between them; the alternating reads must give
  // 1,1,2,2,3,3.
  auto first = exec_one(*db_, text, {});
  auto second = exec_one(*db_, text, {});
  ASSERT_TRUE(first.ok() && second.ok());
  auto a = open_row_cursor(std::move(*first));
  auto b = open_row_cursor(std::move(*second));
  ASSERT_TRUE(a.ok() && b.ok());
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    for (RowCursor* cursor : {&*a, &*b}) {
      auto more = cursor->next();
      ASSERT_TRUE(more.ok() && *more) << (more ? "no row" : more.error());
      seen += std::to_string(cursor->row().front().integer);
    }
  }
  EXPECT_EQ(seen, "112233");
  // Reads both cursors to their end. They are still alive at the last run below, so reaching the
  // end, and not their destruction, has to free the kept statement.
  for (RowCursor* cursor : {&*a, &*b}) {
    auto more = cursor->next();
    ASSERT_TRUE(more.ok() && !*more);
  }
  EXPECT_EQ(run(text), "1,2,3") << "the kept statement is free again";
}

// A half-read table of a reused plan must not keep a read open: the other
// handle's write then lands, and the next run sees it.
TEST_F(PlanReuseTest, DroppedHalfReadTableReleasesItsRead) {
  write(*db_, "CREATE (:P {v: 1}), (:P {v: 2})");
  const std::string text = "MATCH (n:P) RETURN n.v AS v";
  keep(text, "1,2");
  {
    auto table = exec_one(*db_, text, {});
    ASSERT_TRUE(table.ok());
    // The table is moved into the cursor, so leaving the block lets go of both after one of the
    // two rows has been read.
    auto cursor = open_row_cursor(std::move(*table));
    ASSERT_TRUE(cursor.ok());
    ASSERT_TRUE(cursor->next().ok());
  }
  EXPECT_FALSE(db_->connection().in_transaction());
  write(*other_, "CREATE (:P {v: 3})");
  EXPECT_EQ(run(text), "1,2,3");
}

// Statements that write are planned on every run. Two texts run three times each make 6 nodes, so
// the count also proves that no run was answered without writing.
TEST_F(PlanReuseTest, StatementsThatAreNeverReused) {
  const char* const texts[] = {"CREATE (:W)", "CREATE (n:W {x: 1}) RETURN n.x AS x"};
  for (const char* text : texts) {
    std::string out;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(planned(text, &out)) << text << " run " << i << ": " << out;
  }
  EXPECT_EQ(run("MATCH (n:W) RETURN count(*) AS c"), "6");

  // A statement with parameters binds a copy per run and keeps no plan.
  for (std::int64_t v = 1; v <= 3; ++v) {
    RunOptions options;
    ASSERT_TRUE(query_params_set(options.params, "v", QueryParamValue::integer(v)).ok());
    // The counter is read directly because planned() passes no parameters. The value differs from
    // run to run, so a reused binding would show as a wrong number; LIMIT 1 keeps the six :W nodes
    // from giving six rows.
    const int before = cleanups_;
    EXPECT_EQ(first_cells(exec_one(*db_, "MATCH (n:W) RETURN $v AS v LIMIT 1", options)), std::to_string(v));
    EXPECT_NE(cleanups_, before) << "run " << v;
  }
}

// The stamp a handle keeps between checks is read again whenever anything
// may have moved it, including definitions made by the handle itself, which
// move neither the data version nor the count of changed rows, and
// rollbacks, which bring cookies back.
TEST_F(PlanReuseTest, KeptCatalogStampFollowsEveryChange) {
  const Connection& own = db_->connection();
  // Some changes go through a prepared statement and others through exec, so that both ways of
  // running SQL on the handle are covered.
  auto prepared = [&](const std::string& sql) {
    auto stmt = own.prepare(sql);
    ASSERT_TRUE(stmt.ok()) << sql;
    ASSERT_TRUE(stmt->run().ok()) << sql;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The steps build on each other and must keep their order: the index needs later_a, the
  // savepoint lies inside the transaction begun before it, and the two rollbacks undo later_e and
  // then later_d.
  const Step steps[] = {
      {"nothing", [] {}},
      {"own table", [&] { ASSERT_TRUE(own.exec("CREATE TABLE later_a (x)").ok()); }},
      {"own temporary table", [&] { ASSERT_TRUE(own.exec("CREATE TEMP TABLE later_b (x)").ok()); }},
      {"own prepared index", [&] { prepared("CREATE INDEX later_c ON later_a (x)"); }},
      {"own transaction", [&] { prepared("BEGIN"); }},
      {"table inside it", [&] { prepared("CREATE TABLE later_d (x)"); }},
      {"savepoint", [&] { ASSERT_TRUE(own.exec("SAVEPOINT s").ok()); }},
      {"table inside that", [&] { ASSERT_TRUE(own.exec("CREATE TABLE later_e (x)").ok()); }},
      {"rollback to the savepoint", [&] { ASSERT_TRUE(own.exec("ROLLBACK TO s").ok()); }},
      {"rollback", [&] { prepared("ROLLBACK"); }},
      {"a key row", [&] { ASSERT_TRUE(own.exec("INSERT INTO key_dict (name) VALUES ('later')").ok()); }},
      {"other handle's table",
       [&] { ASSERT_TRUE(other_->connection().exec("CREATE TABLE later_f (x)").ok()); }},
      {"other handle's label", [&] { write(*other_, "CREATE (:LaterLabel)"); }},
      {"own label in a Cypher transaction", [&] {
         auto tx = tx_begin(*db_);
         ASSERT_TRUE(tx.ok()) << tx.error();
         ASSERT_TRUE(tx_run_script(tx->ref(), "CREATE (:InTx)", {}).ok());
         ASSERT_TRUE(tx_rollback(std::move(*tx)).ok());
       }},
  };
  // Switches the watch off to get a stamp that does not rest on the kept one, and switches it on
  // again before returning, so that the next read is once more the one under test.
  auto truth = [&] {
    set_catalog_watch_enabled(false);
    auto stamp = read_catalog_stamp(*db_);
    set_catalog_watch_enabled(true);
    return stamp;
  };
  ASSERT_TRUE(read_catalog_stamp(*db_).ok());
  for (const Step& step : steps) {
    auto before = read_catalog_stamp(*db_);
    ASSERT_TRUE(before.ok());
    step.change();
    // Read before the fresh stamp, so that the read made for comparison cannot influence the one
    // being tested.
    auto after = read_catalog_stamp(*db_);
    auto fresh = truth();
    ASSERT_TRUE(after.ok() && fresh.ok()) << step.name;
    EXPECT_EQ(*after == *fresh, true) << step.name;
    // These three steps define nothing, so they are held only to agreement with the fresh stamp.
    // The others must also change it. That includes the last step, whose label is rolled back
    // again: the catalog's content returns, yet the stamp has to differ, as a plan may have been
    // kept on the id in between.
    if (std::string_view(step.name) != "nothing" && std::string_view(step.name) != "own transaction" &&
        std::string_view(step.name) != "savepoint") {
      EXPECT_EQ(*after == *before, false) << step.name << " changes the stamp";
    }
  }
  // Correct stamps could also come from reading the catalog each time. The counter rules that out:
  // three more reads of an unchanged handle must add no full read.
  const std::uint64_t reads = catalog_stamp_full_reads();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(read_catalog_stamp(*db_).ok());
  EXPECT_EQ(catalog_stamp_full_reads(), reads) << "an unchanged handle reads no catalog";
}

// Fills in the operations alone; the other fields keep their defaults, which the explain and
// statement_transaction checks below change one at a time.
StatementPlan plan_of(std::vector<Op> ops) {
  StatementPlan plan;
  plan.ops = std::move(ops);
  return plan;
}

// lone_select returns a pointer to the SELECT, or null when the plan has another shape. A deferred
// begin, one SELECT and a commit qualify; an immediate begin, a second SELECT or a further
// operation does not.
TEST(LoneSelect, OnlyOneSelectBetweenBeginAndCommit) {
  auto yield = [] { return Op{Op::YieldSelect{"SELECT 1", {}}}; };
  auto callback = [] { return Op{Op::Callback{[](const Connection&) { return Status<StorageError>{}; }}}; };
  struct Case {
    const char* name;
    StatementPlan plan;
    bool lone;
  };
  Case cases[] = {
      {"read", plan_of({Op{Op::BeginDeferred{}}, yield(), Op{Op::Commit{}}}), true},
      {"read behind the cleanup", plan_of({Op{Op::BeginDeferred{}}, yield(), Op{Op::Commit{}}}), true},
      {"writing transaction", plan_of({Op{Op::BeginImmediate{}}, yield(), Op{Op::Commit{}}}), false},
      {"two selects", plan_of({Op{Op::BeginDeferred{}}, yield(), yield(), Op{Op::Commit{}}}), false},
      {"an exec before", plan_of({Op{Op::BeginDeferred{}}, Op{Op::Exec{"SELECT 1"}}, yield(), Op{Op::Commit{}}}),
       false},
      {"another callback", plan_of({callback(), Op{Op::BeginDeferred{}}, yield(), Op{Op::Commit{}}}), false},
      {"no transaction", plan_of({yield()}), false},
      {"no select", plan_of({Op{Op::BeginDeferred{}}, Op{Op::Commit{}}}), false},
  };
  // Until this call the second case is the same plan as the first. The cleanup is accepted in
  // front of the begin, while the ordinary callback in a later case is not, so the two have to be
  // told apart.
  prepend_temp_cleanup_op(cases[1].plan);
  for (Case& c : cases) EXPECT_EQ(lone_select(c.plan) != nullptr, c.lone) << c.name;

  // Starts from the shape accepted above and changes one field, so a null result can come only
  // from that field.
  StatementPlan explain = plan_of({Op{Op::BeginDeferred{}}, yield(), Op{Op::Commit{}}});
  explain.explain = true;
  EXPECT_EQ(lone_select(explain), nullptr);
  StatementPlan outside = plan_of({Op{Op::BeginDeferred{}}, yield(), Op{Op::Commit{}}});
  outside.statement_transaction = false;
  EXPECT_EQ(lone_select(outside), nullptr);
}

}  // namespace
}  // namespace nuxo::core
