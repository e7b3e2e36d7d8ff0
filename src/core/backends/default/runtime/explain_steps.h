#pragma once
// The step record of an explained op, the splitting and classification of
// its SQL batches, and the SELECTs of the small tables an EXPLAIN statement
// yields in place of its result: header, plan, step, statement and query
// plan tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"

namespace nuxo::core {

class Connection;

// One op of an explained plan.
struct StepRecord {
  std::string phase = "runtime";
  std::string title;
  std::string source;
  std::optional<std::string> note;
  std::uint64_t plan_id = 0;
  std::uint32_t group_id = 0;  // op index + 1
  std::uint32_t op_index = 0;
};

// One SQL statement of an explained op.
struct StatementRecord {
  std::string kind;
  std::string sql;
  std::optional<std::string> note;
  std::uint64_t plan_id = 0;
  std::uint32_t group_id = 0;
  std::uint32_t stmt_id = 0;  // position in the op's batch, from 1
};

inline constexpr std::string_view kCallbackStepTitle = "Runtime callback";
inline constexpr std::string_view kEnsureBindSourceStepTitle = "Ensure bind source";
inline constexpr std::string_view kNoQueryPlanPrefix = "no EXPLAIN QUERY PLAN output for statement kind";
inline constexpr std::string_view kEmptyStatementDetail = "empty statement";

StepRecord describe_op(std::uint64_t plan_id, std::uint32_t op_index, const Op& op);

// The statements of a batch, each trimmed, empty ones left out. Semicolons
// inside quotes, comments and CREATE TRIGGER bodies do not end a statement;
// a trigger body ends at the END that closes its BEGIN, CASE ... END pairs
// inside it counted.
std::vector<std::string> split_sql_statements(std::string_view batch);

// "SELECT", "EXEC-INSERT", "EXEC-DDL", "EXEC-PRAGMA", "EXEC-SQL", ...
std::string statement_kind(std::string_view statement);

// Whether the statement calls changes(), whose value an EXPLAIN QUERY PLAN
// probe would reset.
bool reads_changes(std::string_view statement);

// The SELECT of a statement's query plan table (columns id, parent, notused,
// detail): "EXPLAIN QUERY PLAN {statement}" when it prepares, else a
// placeholder row whose detail says why there is no plan.
std::string explain_query_plan_sql(const Connection& conn, std::string_view statement);
std::string query_plan_placeholder_sql(std::string_view detail);

std::string explain_header_sql();
std::string explain_plan_table_sql(std::uint64_t plan_id, std::string_view cypher);
std::string explain_step_table_sql(const StepRecord& step);
std::string explain_statement_table_sql(const StatementRecord& statement);

}  // namespace nuxo::core
