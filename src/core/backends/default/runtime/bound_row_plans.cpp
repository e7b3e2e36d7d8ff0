#include "core/backends/default/runtime/bound_row_plans.h"

#include <string>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/bulk_edge_merge_set.h"
#include "core/backends/default/runtime/bulk_edge_writes.h"
#include "core/backends/default/runtime/bulk_import_edges.h"
#include "core/backends/default/runtime/bulk_node_create.h"
#include "core/backends/default/runtime/bulk_node_merge.h"
#include "core/backends/default/runtime/bulk_node_set.h"
#include "core/backends/default/runtime/sidecar_dirty_marking.h"
#include "core/backends/default/runtime/small_write_switch.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "core/database/schema_version.h"
#include "core/query_params.h"

namespace nuxo::core {

namespace {

// The columns of the bound table or view `name` (temp first), in order; none
// when there is no such object.
Result<std::vector<std::string>, StorageError> brp_bound_columns(Database& db, const std::string& name) {
  auto stmt = db.connection().prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto bound = stmt->bind_text(1, name); !bound) return Err(std::move(bound).error());
  std::vector<std::string> columns;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) return columns;
    columns.emplace_back(stmt->column_text(0));
  }
}

}  // namespace

Result<std::optional<StatementPlan>, std::string> bound_row_write_plans(
    Database& db, const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params) {
  const std::optional<StatementPlan> none;
  const auto* query = std::get_if<ql::analyzer::Query>(&statement.node);
  if (query == nullptr || !small_write_fast_path_enabled() || db.schema_version() < kGraphShapeSchemaVersion) {
    return none;
  }
  auto prefix = bound_row_source_prefix(query->clauses, params);
  if (!prefix) return none;
  if (!prefix->bind_name.empty()) {
    // A source that is not there is left to the staged road's message.
    auto columns = brp_bound_columns(db, prefix->bind_name);
    if (!columns) return Err(storage_error_to_text(columns.error()));
    if (columns->empty()) return none;
    prefix->bind_columns = std::move(*columns);
  }
  using Planner = Result<std::optional<StatementPlan>, std::string> (*)(
      Database&, std::span<const ql::analyzer::Clause>, const BoundRowPrefix&);
  for (Planner planner : {&bulk_import_edges, &bulk_node_merge_plan, &bound_rows_write_plan, &bulk_node_create_plan,
                          &bulk_node_set_plan, &bulk_edge_create_plan, &bulk_edge_match_set_plan}) {
    auto plan = planner(db, query->clauses, *prefix);
    if (!plan || !*plan) {
      if (!plan) return plan;
      continue;
    }
    if (auto writable = ensure_schema_writable(db, "write query"); !writable) return Err(std::move(writable).error());
    if (!prefix->bind_name.empty()) {
      // The copied rows go with the statement.
      auto& ops = (*plan)->ops;
      ops.insert(ops.end() - 1, Op{Op::Exec{"DROP TABLE IF EXISTS " + bound_rows_table_sql() + ";"}});
    }
    auto wrapped = install_sidecar_dirty_triggers(db, std::move(**plan));
    if (!wrapped) return Err(std::move(wrapped).error());
    prepend_temp_cleanup_op(*wrapped);
    return std::optional<StatementPlan>(std::move(*wrapped));
  }
  return none;
}

bool leads_with_row_parameter(const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params) {
  const auto* query = std::get_if<ql::analyzer::Query>(&statement.node);
  if (query == nullptr || query->clauses.empty()) return false;
  const auto* unwind = std::get_if<ql::analyzer::Unwind>(&query->clauses.front().node);
  const auto* param = unwind != nullptr ? std::get_if<ql::analyzer::ParameterE>(&unwind->expr.node) : nullptr;
  if (param == nullptr) return false;
  const auto found = params.entries().find(param->name);
  if (found == params.entries().end()) return false;
  const auto kind = found->second.kind();
  return kind == QueryParamValue::Kind::RowBatch || kind == QueryParamValue::Kind::List;
}

}  // namespace nuxo::core
