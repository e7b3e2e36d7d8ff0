#pragma once
// The EXPLAIN trace: what the tables of an explained run said, per plan, per
// kept step and per SQL statement, with SQLite's query plan details. Every
// value is the text of its table cell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/result_table.h"
#include "types/result.h"

namespace nuxo::core {

struct ExplainStatement {
  std::string stmt_id;
  std::string kind;
  std::string sql;
  std::optional<std::string> note;
  std::vector<std::string> sqlite_plan;  // EXPLAIN QUERY PLAN details, in row order
};

struct ExplainStep {
  std::string group_id;
  std::string op_index;
  std::string phase;
  std::string title;
  std::string source;
  std::optional<std::string> note;
  std::vector<ExplainStatement> statements;
  std::uint64_t step_no = 0;  // position among the plan's kept steps, from 1
};

struct ExplainPlan {
  std::string plan_id;
  std::string cypher;  // empty when no plan table named it
  std::vector<ExplainStep> steps;
};

struct ExplainTrace {
  std::vector<ExplainPlan> plans;  // in the order their ids are first met
};

// One result table read back: column names and rows, a NULL cell as none.
struct CollectedTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

// Reads every row of the table as texts.
Result<CollectedTable, std::string> collect_explain_plan(ResultTable table);

// Recognises the tables by their column names and assembles the trace.
// Steps of callbacks and bind-source checks, DDL statements and statements
// without a query plan are left out, and steps left without statements with
// them; kept steps are numbered from 1 per plan. Unknown tables are skipped.
ExplainTrace build_explain_trace(const std::vector<CollectedTable>& tables);

}  // namespace nuxo::core
