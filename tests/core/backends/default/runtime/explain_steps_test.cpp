/*
 * Checks how SQL batches are cut into statements, classified and turned into EXPLAIN QUERY PLAN
 * text, and how an Op becomes a step record and then a one-row SELECT. Each test walks a table of
 * cases and compares exact strings, so a change of wording in a title, note or placeholder has to
 * be made here too. Only the query plan test opens a database, because explain_query_plan_sql
 * tries to prepare the statement and reports the error if that fails. A statement without a plan
 * yields a placeholder SELECT with the columns of a real plan and the reason in detail.
 */
#include "core/backends/default/runtime/explain_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/runtime/statement_text.h"
#include "core/database/database.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using Statements = std::vector<std::string>;

// A semicolon ends a statement only outside quotes, comments and trigger bodies. The pieces lose
// that semicolon and the blanks around them but keep their comments, and blank pieces are dropped,
// so " ; ;;  " gives an empty list.
TEST(ExplainSteps, SplitsBatchesIntoStatements) {
  struct Case {
    const char* batch;
    Statements statements;
  };
  // In the first batch the semicolon after VALUES (1) belongs to the trigger body, and the one
  // after END splits. In the third trigger the CASE closes with "END;" just as a body would, so a
  // search for that text is not enough: open CASE expressions must be tracked.
  const Case cases[] = {
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); END; SELECT 1",
       {"CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); END", "SELECT 1"}},
      // A CASE ... END inside the body does not end the trigger.
      {"create temp trigger t after insert on a begin update b set x = case when 1 then 2 end; "
       "insert into b values (1); end; SELECT 2",
       {"create temp trigger t after insert on a begin update b set x = case when 1 then 2 end; "
        "insert into b values (1); end",
        "SELECT 2"}},
      {"CREATE TEMPORARY TRIGGER t BEFORE DELETE ON a BEGIN SELECT CASE WHEN old.x THEN 1 END; END;",
       {"CREATE TEMPORARY TRIGGER t BEFORE DELETE ON a BEGIN SELECT CASE WHEN old.x THEN 1 END; END"}},
      {"SELECT 'a;b'; SELECT \"c;d\" -- e;f\n", {"SELECT 'a;b'", "SELECT \"c;d\" -- e;f"}},
      {"SELECT 'it''s;'; /* x; */ SELECT 2", {"SELECT 'it''s;'", "/* x; */ SELECT 2"}},
      {" ; ;;  ", {}},
      {"", {}},
      {"SELECT 1", {"SELECT 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_sql_statements(c.batch), c.statements) << c.batch;
}

TEST(ExplainSteps, ClassifiesStatements) {
  struct Case {
    const char* statement;
    const char* keyword;
    const char* kind;
  };
  // SELECT is the one kind here without the EXEC prefix. CREATE, DROP and ALTER share EXEC-DDL, a
  // WITH statement stays EXEC-WITH even when it ends in a SELECT, and text without a keyword falls
  // back to EXEC-SQL.
  const Case cases[] = {
      {"select 1", "SELECT", "SELECT"},
      {"/* x */ UPDATE t SET a = 1", "UPDATE", "EXEC-UPDATE"},
      {"-- c\n  insert into t values (1)", "INSERT", "EXEC-INSERT"},
      {"DELETE FROM t", "DELETE", "EXEC-DELETE"},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "WITH", "EXEC-WITH"},
      {"CREATE TEMP TABLE t(a)", "CREATE", "EXEC-DDL"},
      {"drop table t", "DROP", "EXEC-DDL"},
      {"ALTER TABLE t ADD b", "ALTER", "EXEC-DDL"},
      {"PRAGMA foreign_keys", "PRAGMA", "EXEC-PRAGMA"},
      {"SAVEPOINT s", "SAVEPOINT", "EXEC-SAVEPOINT"},
      {"/* unterminated", "", "EXEC-SQL"},
      {"-- only a comment", "", "EXEC-SQL"},
      {"  ", "", "EXEC-SQL"},
  };
  for (const Case& c : cases) {
    // The call yields the first keyword in upper case after leading blanks and comments. It is
    // empty when nothing follows them or when a block comment is never closed.
    EXPECT_EQ(skip_sql_comments(c.statement), c.keyword) << c.statement;
    EXPECT_EQ(statement_kind(c.statement), c.kind) << c.statement;
  }
}

TEST(ExplainSteps, QueryPlanTables) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  const Connection& conn = (*db)->connection();
  struct Case {
    const char* statement;
    std::string sql;
  };
  const std::string changes =
      "EXPLAIN QUERY PLAN skipped because this statement reads changes(); the planner probe could reset the value "
      "before execution";
  // Trailing blanks are trimmed while a leading comment stays. A blank or line break between
  // changes and its parenthesis still counts as a call, whereas total_changes() is explained
  // normally.
  const Case cases[] = {
      {"SELECT 1 ", "EXPLAIN QUERY PLAN SELECT 1"},
      {"/* x */ UPDATE node SET label_group_id = 1", "EXPLAIN QUERY PLAN /* x */ UPDATE node SET label_group_id = 1"},
      {"  ", query_plan_placeholder_sql("empty statement")},
      {"CREATE TEMP TABLE t(a)",
       query_plan_placeholder_sql("no EXPLAIN QUERY PLAN output for statement kind 'CREATE'")},
      {"SELECT changes()", query_plan_placeholder_sql(changes)},
      {"select changes\n ()", query_plan_placeholder_sql(changes)},
      {"SELECT total_changes()", "EXPLAIN QUERY PLAN SELECT total_changes()"},
      {"SELECT no_such_column FROM node",
       query_plan_placeholder_sql("prepare failed: no such column: no_such_column; SQL: EXPLAIN QUERY PLAN SELECT "
                                  "no_such_column FROM node")},
  };
  for (const Case& c : cases) EXPECT_EQ(explain_query_plan_sql(conn, c.statement), c.sql) << c.statement;
  // The name must match as a whole word: changes_x has it at the start and x_changes at the end,
  // and neither may suppress the plan.
  EXPECT_FALSE(reads_changes("SELECT changes_x()"));
  EXPECT_FALSE(reads_changes("SELECT x_changes()"));
  // The reason goes into a SQL string literal, so its quote must be doubled or the placeholder
  // itself would not parse.
  EXPECT_EQ(query_plan_placeholder_sql("it's"),
            "SELECT NULL AS id, NULL AS parent, NULL AS notused, 'it''s' AS detail");
}

TEST(ExplainSteps, DescribesOps) {
  struct Case {
    Op op;
    const char* title;
    const char* note;  // nullptr: none
  };
  // Op::Exec carries just SQL, so its title depends on the text. The same __new_rel_1 table gives
  // "Create node rows" when the batch also inserts into node and "Allocate relationship ids" when
  // it does not. Setting n__id on a binds table is a backfill, while setting x falls back to the
  // generic title.
  const Case cases[] = {
      {Op{Op::Exec{"CREATE TEMP TABLE __new_rel_1(id); INSERT INTO node(id) SELECT 1"}}, "Create node rows",
       "2 statement(s) in batch"},
      {Op{Op::Exec{"CREATE TEMP TABLE __new_rel_1(id)"}}, "Allocate relationship ids", "1 statement(s) in batch"},
      {Op{Op::Exec{"UPDATE __binds_1 SET n__id = 1"}}, "Backfill created ids into binds", "1 statement(s) in batch"},
      {Op{Op::Exec{"UPDATE __binds_1 SET x = 1"}}, "Execute SQL batch", "1 statement(s) in batch"},
      {Op{Op::Exec{"INSERT OR IGNORE INTO label_group_member VALUES (1, 1)"}}, "Resolve node label groups",
       "1 statement(s) in batch"},
      {Op{Op::WholeGraphClear{"DELETE FROM edge; DELETE FROM node;"}}, "Whole graph clear",
       "2 statement(s) in batch; standalone execution disables FK checks temporarily"},
      {Op{Op::CreateOrTruncateBind{"__binds_3", {"a"}}}, "Prepare bind table", "Create/truncate __binds_3"},
      {Op{Op::CreateOrTruncateBind{"__pad_1", {"a"}}}, "Prepare temp table", "Create/truncate __pad_1"},
      {Op{Op::InsertSelect{"__binds_3", {"a"}, "SELECT 1"}}, "Populate bind rows", "Insert rows into __binds_3"},
      {Op{Op::YieldSelect{"SELECT 1", {}}}, "Return result", "Final projected SELECT"},
      {Op{Op::EnsureBindSource{"t"}}, "Ensure bind source", "Ensure BIND('t') exists"},
      {Op{Op::BeginImmediate{}}, "Begin transaction", "Standalone execution only"},
  };
  for (const Case& c : cases) {
    const StepRecord step = describe_op(4, 2, c.op);
    EXPECT_EQ(step.title, c.title);
    EXPECT_EQ(step.note, std::optional<std::string>(c.note)) << c.title;
    EXPECT_EQ(step.phase, "runtime");
    EXPECT_EQ(step.plan_id, 4u);
    EXPECT_EQ(step.op_index, 2u);
    // The group number is one more than the op index: index 2 gives 3 here, and index 0 gives 1 in
    // the SELECT below.
    EXPECT_EQ(step.group_id, 3u);
  }
  EXPECT_EQ(explain_step_table_sql(describe_op(1, 0, Op{Op::YieldSelect{"SELECT 1", {}}})),
            "SELECT 1 AS plan_id, 1 AS group_id, 0 AS op_index, 'runtime' AS phase, 'Return result' AS title, "
            "'Op::YieldSelect' AS source, 'Final projected SELECT' AS note");
  // Text fields become quoted literals with inner quotes doubled, numbers stay bare, and an absent
  // note becomes SQL NULL rather than an empty string.
  EXPECT_EQ(explain_statement_table_sql(StatementRecord{"SELECT", "SELECT 'a'", std::nullopt, 1, 2, 3}),
            "SELECT 1 AS plan_id, 2 AS group_id, 3 AS stmt_id, 'SELECT' AS kind, 'SELECT ''a''' AS sql, NULL AS note");
}

}  // namespace
}  // namespace nuxo::core
