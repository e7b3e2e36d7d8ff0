/*
 * Runs scripted plans through EXPLAIN on a real database, checks the trace that comes back and
 * that the data is left as it was, then checks how a trace is assembled and printed. The
 * ExplainRunTest cases define plans under "EXPLAIN " plus a query text, and explain_run or
 * explain_run_in_transaction is then called with the bare text, so the definition has to come
 * first. The later tests need no database: they hand tables to build_explain_trace, or a trace
 * made by hand to compact_explain_text.
 */
#include "core/explain/explain_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/scripted_front_end.h"
#include "core/backends/default/storage_fixture.h"
#include "core/database/database.h"
#include "core/database/script_run.h"
#include "core/database/transaction.h"
#include "core/explain/compact_text.h"
#include "core/explain/explain_run.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::fixed;
using testing::query_int;
using testing::ScriptedFrontEnd;

// "title: kind sql / kind sql" per step, "#n" before each.
std::vector<std::string> step_lines(const ExplainPlan& plan) {
  std::vector<std::string> out;
  for (const auto& step : plan.steps) {
    // Prints step_no rather than the position in the vector, so a gap in the numbering after steps
    // were left out would show in the comparison.
    std::string line = "#" + std::to_string(step.step_no) + " " + step.title + ":";
    for (const auto& s : step.statements) line += " " + s.kind + " " + s.sql + ";";
    out.push_back(line);
  }
  return out;
}

// Gives each test its own database with an empty table t, and a front end that answers with the
// plans the test defined for a script text.
class ExplainRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on with a null
    // db_.
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(*opened);
    // The fixture keeps a share of the front end, so tests can still define scripts after the
    // database has been given it.
    front_end_ = std::make_shared<ScriptedFrontEnd>();
    db_->set_script_front_end(front_end_);
    exec_ok(conn(), "CREATE TABLE t(x INTEGER)");
  }
  const Connection& conn() { return db_->connection(); }

  // The plan of a writing statement as the planners build one, marked EXPLAIN.
  StatementPlan explained(std::vector<Op> middle) {
    // The middle ops go between BeginImmediate and Commit, and the cleanup op is added last
    // because it is put in front of what is there. None of these wrapper ops shows up as a step in
    // the expected traces, and the Commit must not make an explained write permanent.
    StatementPlan plan;
    plan.ops.push_back(Op{Op::BeginImmediate{}});
    for (auto& op : middle) plan.ops.push_back(std::move(op));
    plan.ops.push_back(Op{Op::Commit{}});
    prepend_temp_cleanup_op(plan);
    plan.explain = true;
    return plan;
  }

  std::unique_ptr<Database> db_;
  std::shared_ptr<ScriptedFrontEnd> front_end_;
};

// Six middle ops give four steps: the callback and the vacuum get none, and the numbers close up,
// so the insert after them is step 3. The batch in the second op is split at its semicolon into
// two statements of one step.
TEST_F(ExplainRunTest, StepsOfAWritingPlanAndTheirRollback) {
  bool called = false;
  front_end_->define(
      "EXPLAIN w",
      {fixed(explained({
          Op{Op::CreateOrTruncateBind{"__binds_1", {"a"}}},
          Op{Op::Exec{"INSERT INTO t VALUES (1); INSERT INTO __binds_1 SELECT x FROM t"}},
          Op{Op::Callback{[&called](const Connection&) -> Status<StorageError> {
            called = true;
            return {};
          }}},
          Op{Op::VacuumDatabase{}},
          Op{Op::InsertSelect{"__binds_1", {"\"a\""}, "SELECT x + 1 FROM t"}},
          Op{Op::YieldSelect{"SELECT a FROM __binds_1", {}}},
      }))});
  auto trace = explain_run(*db_, "w", false);
  ASSERT_TRUE(trace.ok()) << trace.error();
  EXPECT_TRUE(called) << "callbacks run inside the savepoint";
  ASSERT_EQ(trace->plans.size(), 1u);
  EXPECT_EQ(trace->plans[0].plan_id, "1");
  EXPECT_EQ(trace->plans[0].cypher, "EXPLAIN w");
  EXPECT_EQ(step_lines(trace->plans[0]),
            (std::vector<std::string>{
                "#1 Prepare bind table: EXEC-DELETE DELETE FROM __binds_1;",
                "#2 Execute SQL batch: EXEC-INSERT INSERT INTO t VALUES (1); EXEC-INSERT INSERT INTO __binds_1 SELECT "
                "x FROM t;",
                "#3 Populate bind rows: EXEC-INSERT INSERT INTO __binds_1 (\"a\") SELECT x + 1 FROM t;",
                "#4 Return result: SELECT SELECT a FROM __binds_1;",
            }));
  // The statements ran: later query plans saw the temporary table.
  for (const auto& step : trace->plans[0].steps) {
    for (const auto& s : step.statements) {
      // INSERT ... VALUES has no query plan rows.
      if (s.sqlite_plan.empty()) continue;
      // A query plan that could not be prepared arrives as a row of text, not as an error, so
      // trace.ok() alone would not reveal it.
      EXPECT_FALSE(s.sqlite_plan[0].starts_with("prepare failed")) << s.sql << ": " << s.sqlite_plan[0];
    }
  }
  // Rows, the temporary table and the transaction state are checked apart, since the table is
  // listed in sqlite_temp_master and an open transaction would show in neither count.
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM t"), 0);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM sqlite_temp_master WHERE name = '__binds_1'"), 0);
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(ExplainRunTest, TwoExplainsInOneScript) {
  // Each call builds a new plan with its own BeginImmediate and Commit, so the script holds two
  // complete statements.
  auto plan = [&] {
    StatementPlan p = explained({Op{Op::Exec{"INSERT INTO t VALUES (7)"}}, Op{Op::YieldSelect{"SELECT x FROM t", {}}}});
    return fixed(std::move(p));
  };
  front_end_->define("EXPLAIN two", {plan(), plan()});
  auto trace = explain_run(*db_, "two", false);
  ASSERT_TRUE(trace.ok()) << trace.error();
  ASSERT_EQ(trace->plans.size(), 2u);
  EXPECT_EQ(trace->plans[0].plan_id, "1");
  // Ids count up from 1 within the run, while the second plan's text is that of the whole script.
  EXPECT_EQ(trace->plans[1].plan_id, "2");
  EXPECT_EQ(trace->plans[1].cypher, "EXPLAIN two");
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM t"), 0) << "each savepoint rolled back";
}

TEST_F(ExplainRunTest, FailingStatementEndsTheRunAndUndoesIt) {
  // The first insert succeeds before the second fails, so there is a row to undo. A batch failing
  // at its first statement would not show whether the rollback works.
  front_end_->define("EXPLAIN bad", {fixed(explained({Op{Op::Exec{"INSERT INTO t VALUES (1); INSERT INTO missing VALUES (1)"}},
                                                      Op{Op::YieldSelect{"SELECT 1", {}}}}))});
  auto trace = explain_run(*db_, "bad", false);
  ASSERT_FALSE(trace.ok());
  EXPECT_NE(trace.error().find("no such table: missing"), std::string::npos) << trace.error();
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM t"), 0);
  // A transaction left open here would make the next BEGIN on this connection fail.
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(ExplainRunTest, InsideAHostTransaction) {
  // The plan still contains BeginImmediate and Commit. Inside the host's transaction neither may
  // reach SQLite as such: a nested BEGIN fails, and a COMMIT would end the transaction that the
  // host still needs.
  front_end_->define("EXPLAIN w", {fixed(explained({Op{Op::Exec{"INSERT INTO t VALUES (1)"}},
                                                    Op{Op::YieldSelect{"SELECT x FROM t", {}}}}))});
  auto tx = tx_begin(*db_);
  ASSERT_TRUE(tx.ok()) << tx.error();
  exec_ok(conn(), "INSERT INTO t VALUES (5)");
  auto trace = explain_run_in_transaction(tx->ref(), "w", false);
  ASSERT_TRUE(trace.ok()) << trace.error();
  EXPECT_TRUE(tx->active());
  EXPECT_EQ(query_int(conn(), "SELECT group_concat(x) FROM t"), 5);
  ASSERT_TRUE(tx_commit(std::move(*tx)).ok());
  // The count of 1 is the host's row 5, kept by the commit; the row from the explained insert was
  // undone. The query goes through the fixture's connection because tx has been moved from.
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM t"), 1);
}

// The helpers give a table nothing but column names and cells, so build_explain_trace has to tell
// steps, statements and query plans apart by these. A nullopt cell is not the same as the text
// "NULL", which one case uses.
CollectedTable table(std::vector<std::string> columns, std::vector<std::vector<std::optional<std::string>>> rows) {
  return CollectedTable{std::move(columns), std::move(rows)};
}

CollectedTable step_table(std::optional<std::string> plan, const char* group, const char* title,
                          std::optional<std::string> note) {
  return table({"plan_id", "group_id", "op_index", "phase", "title", "source", "note"},
               {{std::move(plan), group, "0", "runtime", title, "Op::Exec", std::move(note)}});
}

// The ids are fixed at 1 even when the statement follows the step of group 2 or 5. It still lands
// in that step, so the order of the tables decides where a statement belongs, not its group_id.
CollectedTable statement_table(const char* kind, const char* sql, std::optional<std::string> note = std::nullopt) {
  return table({"plan_id", "group_id", "stmt_id", "kind", "sql", "note"}, {{"1", "1", "1", kind, sql, std::move(note)}});
}

// The column names are those of SQLite's EXPLAIN QUERY PLAN output; the tests vary just the detail
// text.
CollectedTable plan_rows(std::vector<std::string> details) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  for (auto& d : details) rows.push_back({"2", "0", "0", std::move(d)});
  return table({"id", "parent", "notused", "detail"}, std::move(rows));
}

TEST(ExplainTrace, AssemblesKeptStepsInOrder) {
  const std::vector<CollectedTable> tables = {
      table({"section", "note"}, {{"nuxo EXPLAIN", "x"}}),
      table({"plan_id", "section", "cypher"}, {{"1", "cypher", "  EXPLAIN \nMATCH (n)\r\nRETURN n\n"}}),
      step_table("1", "1", "Runtime callback", "n"),
      step_table("1", "2", "Prepare bind table", "  "),
      statement_table("EXEC-DDL", "CREATE TEMP TABLE __binds_1 (a)"),
      plan_rows({"no EXPLAIN QUERY PLAN output for statement kind 'CREATE'"}),
      statement_table("EXEC-DELETE", "DELETE FROM __binds_1", "NULL"),
      plan_rows({"SCAN __binds_1"}),
      table({"unknown"}, {{"x"}}),
      step_table("1", "3", "Drop temp table", std::nullopt),
      statement_table("EXEC-PRAGMA", "PRAGMA x"),
      plan_rows({"no EXPLAIN QUERY PLAN output for statement kind 'PRAGMA'"}),
      step_table(std::nullopt, "4", "Orphan", std::nullopt),
      statement_table("SELECT", "SELECT 1"),
      step_table("1", "5", "Return result", "Final projected SELECT"),
      statement_table("SELECT", "SELECT y"),
      plan_rows({"prepare failed: no such column: y; SQL: EXPLAIN QUERY PLAN SELECT y"}),
  };
  const ExplainTrace trace = build_explain_trace(tables);
  ASSERT_EQ(trace.plans.size(), 1u);
  const ExplainPlan& plan = trace.plans[0];
  // The EXPLAIN line and the outer white space are removed, while the line ending inside the query
  // stays \r\n.
  EXPECT_EQ(plan.cypher, "MATCH (n)\r\nRETURN n");
  EXPECT_EQ(step_lines(plan), (std::vector<std::string>{"#1 Prepare bind table: EXEC-DELETE DELETE FROM __binds_1;",
                                                        "#2 Return result: SELECT SELECT y;"}));
  // A note of blanks and a note with the text NULL both count as no note.
  EXPECT_EQ(plan.steps[0].note, std::nullopt);
  EXPECT_EQ(plan.steps[0].statements[0].note, std::nullopt);
  EXPECT_EQ(plan.steps[0].statements[0].sqlite_plan, std::vector<std::string>{"SCAN __binds_1"});
  // The group id stays as the table gave it, although this step is now number 2.
  EXPECT_EQ(plan.steps[1].group_id, "5");
}

// EXPLAIN is removed when it has the first line to itself, in lower case and with "analyze" too.
// On one line with the query it stays.
TEST(ExplainTrace, CypherCleaning) {
  struct Case {
    const char* cypher;
    const char* cleaned;
  };
  const Case cases[] = {
      {"EXPLAIN\nMATCH (n)\nRETURN n", "MATCH (n)\nRETURN n"},
      {"EXPLAIN MATCH (n) RETURN n", "EXPLAIN MATCH (n) RETURN n"},
      {"explain analyze\nRETURN 1", "RETURN 1"},
  };
  for (const Case& c : cases) {
    const auto trace = build_explain_trace({table({"plan_id", "section", "cypher"}, {{"7", "cypher", c.cypher}})});
    ASSERT_EQ(trace.plans.size(), 1u);
    EXPECT_EQ(trace.plans[0].cypher, c.cleaned);
  }
}

// Step number 4 goes into both the heading and the statement labels 4.1 to 4.3. \r\n becomes a
// plain line break, the trailing one is dropped and each SQL line is indented by two. Just the
// second statement gets a SQLITE block: the first has no plan rows, and the third has nothing but
// "empty statement".
TEST(CompactText, Renders) {
  ExplainTrace trace;
  ExplainPlan plan{"3", "MATCH (n)\nRETURN n", {}};
  ExplainStep many;
  many.title = "Create node rows";
  many.step_no = 4;
  many.statements = {{"1", "EXEC-INSERT", "INSERT\r\nINTO t\r\n", std::nullopt, {}},
                     {"2", "EXEC-INSERT", "INSERT 2", std::nullopt, {"SCAN a", "SCAN b"}},
                     {"3", "SELECT", "SELECT 3", std::nullopt, {"empty statement"}}};
  plan.steps.push_back(many);
  trace.plans.push_back(plan);
  // A plan with blank query text and no steps adds nothing to the output.
  trace.plans.push_back(ExplainPlan{"4", "  \n", {}});
  EXPECT_EQ(compact_explain_text(trace),
            "\n== nuxo EXPLAIN ==\nCypher -> Nuxo steps -> transpiled SQL -> SQLite optimizer\n\n"
            "CYPHER  [plan 3]\n  MATCH (n)\n  RETURN n\n\n"
            "== STEP 4: Create node rows ==\n"
            "SQL 4.1  [EXEC-INSERT]\n  INSERT\n  INTO t\n\n"
            "SQL 4.2  [EXEC-INSERT]\n  INSERT 2\nSQLITE\n  - SCAN a\n  - SCAN b\n\n"
            "SQL 4.3  [SELECT]\n  SELECT 3\n\n");
  // Without plans even the heading is left out.
  EXPECT_EQ(compact_explain_text(ExplainTrace{}), "");
}

}  // namespace
}  // namespace nuxo::core
