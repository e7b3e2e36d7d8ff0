/*
 * Plans statements that lead with UNWIND over many rows so that the rows are handled as one batch.
 * The write road resolves the row source, offers the clauses to a fixed sequence of planners and
 * wraps the first plan it gets. The other road puts a temp table in the place of the parameter and
 * hands the rewritten statement to the general planner. On both roads an empty result means that
 * the statement does not fit and may be planned in another way, while an error ends the planning.
 * The row source must be resolved before a planner is called, since the planners read it through
 * the shared prefix.
 */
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
#include "core/backends/default/runtime/bulk_row_count.h"
#include "core/backends/default/runtime/bulk_row_return.h"
#include "core/backends/default/runtime/script_planning.h"
#include "core/backends/default/runtime/sidecar_dirty_marking.h"
#include "core/backends/default/runtime/small_write_switch.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/bound/bound_tables.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "core/database/schema_version.h"
#include "core/engine/ir/row_drivers.h"
#include "core/query_params.h"
#include "core/row_map_columns.h"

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
    // A source that is not there, or that the host did not bind, is left to
    // the staged road's message.
    if (!prefix->bind_by_engine) {
      // A statement may not name one of the engine's own row tables as its source; the call that
      // the engine builds itself comes with bind_by_engine set and skips this branch.
      if (is_engine_rows_name(prefix->bind_name)) return none;
      auto host = host_rows_bound(db.connection(), prefix->bind_name);
      if (!host) return Err(storage_error_to_text(host.error()));
      if (!*host) return none;
    }
    auto columns = brp_bound_columns(db, prefix->bind_name);
    if (!columns) return Err(storage_error_to_text(columns.error()));
    if (columns->empty()) return none;
    // bind_source_op needs these names to read NULL for a wanted column that the source does not
    // have.
    prefix->bind_columns = std::move(*columns);
  }
  using Planner = Result<std::optional<StatementPlan>, std::string> (*)(
      Database&, std::span<const ql::analyzer::Clause>, const BoundRowPrefix&);
  std::span<const ql::analyzer::Clause> clauses = query->clauses;
  // The planners to try in turn, and what their batch keeps for the RETURN.
  struct Attempt {
    std::vector<Planner> planners;
    bool count_rows = false;
    bool keep_written = false;
  };
  std::vector<Attempt> attempts;
  std::optional<std::string> count_column;
  std::optional<BulkReturn> returned;
  // back() needs at least one clause; bound_row_source_prefix has already refused an empty list.
  if (const auto* ret = std::get_if<ql::analyzer::Return>(&clauses.back().node)) {
    const auto written = clauses.first(clauses.size() - 1);
    // A count of the rows the write reaches: answered by the batch itself.
    count_column = bulk_row_count_return(*ret, *prefix);
    // Both attempts can be queued for one RETURN. The counting one then goes first, and the one
    // that keeps the written rows is tried when no planner of the first takes the statement.
    if (count_column) {
      attempts.push_back({{&bound_rows_write_plan, &bulk_node_create_plan, &bulk_edge_create_plan}, true, false});
    }
    // The entities each row wrote, or a count no batch above keeps: answered
    // from the rows the batch leaves.
    returned = bulk_row_return(db, *ret, written, *prefix);
    if (returned) {
      attempts.push_back(
          {{&bulk_node_merge_plan, &bulk_node_create_plan, &bound_rows_write_plan, &bulk_edge_create_plan}, false, true});
    }
    // The RETURN is cut off only when one of the two forms can answer it. Otherwise the planners
    // get the whole statement, RETURN included.
    if (!attempts.empty()) clauses = written;
  }
  if (attempts.empty()) {
    // The order decides: the first planner that accepts a statement hides the ones after it.
    attempts.push_back({{&bulk_import_edges, &bulk_node_merge_plan, &bound_rows_write_plan, &bulk_node_create_plan,
                         &bulk_node_set_plan, &bulk_edge_create_plan, &bulk_edge_match_set_plan,
                         &bulk_node_merge_with_edge_plan}});
  }
  for (const Attempt& attempt : attempts) {
    // The prefix is shared by all attempts, so both flags are set anew for each; a flag left from
    // the attempt before would make a planner keep rows that are not asked for.
    prefix->count_rows = attempt.count_rows;
    prefix->keep_written = attempt.keep_written;
    for (Planner planner : attempt.planners) {
      auto plan = planner(db, clauses, *prefix);
      // An error ends the search at once, while an empty answer lets the next planner try.
      if (!plan || !*plan) {
        if (!plan) return plan;
        continue;
      }
      // Checked once a plan is found, so a statement that no planner takes is passed on without
      // this error.
      if (auto writable = ensure_schema_writable(db, "write query"); !writable) {
        return Err(std::move(writable).error());
      }
      if (!prefix->bind_name.empty()) {
        // The copied rows go with the statement.
        auto& ops = (*plan)->ops;
        // Goes in before the last op, so the plan's closing op stays last and the rows are still
        // there for the ops before it. The plan must hold at least one op.
        ops.insert(ops.end() - 1, Op{Op::Exec{"DROP TABLE IF EXISTS " + bound_rows_table_sql() + ";"}});
      }
      // An attempt with count_rows is queued only when count_column is set, and one with
      // keep_written only when `returned` is, so both dereferences have a value.
      if (attempt.count_rows) answer_bulk_row_count(**plan, *count_column);
      if (attempt.keep_written) {
        if (auto answered = answer_bulk_row_return(db, **plan, *returned); !answered) {
          return Err(std::move(answered).error());
        }
      }
      // Wrapping comes after the answers are added, so it sees the finished op list; the cleanup
      // op is put in last of all and so ends up at the front.
      auto wrapped = install_sidecar_dirty_triggers(db, std::move(**plan));
      if (!wrapped) return Err(std::move(wrapped).error());
      prepend_temp_cleanup_op(*wrapped);
      return std::optional<StatementPlan>(std::move(*wrapped));
    }
  }
  return none;
}

Result<std::optional<StatementPlan>, std::string> bound_rows_statement_plan(
    Database& db, const ql::analyzer::AnalyzedStatement& statement, const QueryParams& params) {
  namespace qa = ql::analyzer;
  const std::optional<StatementPlan> none;
  const auto* query = std::get_if<qa::Query>(&statement.node);
  if (query == nullptr || query->clauses.empty()) return none;
  const auto* unwind = std::get_if<qa::Unwind>(&query->clauses.front().node);
  if (unwind == nullptr || !std::holds_alternative<qa::ParameterE>(unwind->expr.node)) return none;
  // The rows alone: what follows the UNWIND is the staged road's.
  auto prefix = bound_row_source_prefix(std::span<const qa::Clause>(query->clauses).first(1), params);
  // The prefix is taken from the first clause alone, so a WITH after it is not folded in. Rows
  // that are lists are refused, since the rewritten statement reads columns by key name.
  if (!prefix || prefix->rows == nullptr || prefix->list_rows) return none;
  // These are the keys that the rest of the statement reads, so fields it does not use are never
  // bound.
  auto keys = row_map_keys_read(std::span<const qa::Clause>(query->clauses).subspan(1), unwind->as_var);
  if (!keys) return none;

  // The table is there while the statement is planned, so that its columns
  // are known; the plan's first op fills it.
  const std::string table = sql_quote_ident(kParamRowsTable);
  std::string columns;
  // SQLite converts nothing on the way into a BLOB column: the integer 1 stays an integer and the
  // text '1' stays a text.
  for (const std::string& key : *keys) columns += (columns.empty() ? "" : ", ") + sql_quote_ident(key) + " BLOB";
  // A table needs a column even when no field is read, as in UNWIND $p AS r CREATE (:A), where the
  // number of rows still counts. bind_source_op uses the same placeholder name for an empty key
  // list, and the two must agree.
  if (columns.empty()) columns = sql_quote_ident("__nuxo_row") + " BLOB";
  if (auto made = db.connection().exec("DROP TABLE IF EXISTS temp." + table + ";\nCREATE TEMP TABLE " + table + "(" +
                                       columns + ");");
      !made) {
    return Err(storage_error_to_text(made.error()));
  }
  // The change is made on a copy, since the caller goes on with the original statement when this
  // road gives none.
  qa::AnalyzedStatement rewritten = statement;
  auto& source = std::get<qa::Unwind>(std::get<qa::Query>(rewritten.node).clauses.front().node);
  source.expr = engine_rows_call(kParamRowsTable);
  std::optional<StatementPlan> plan;
  // A failure of either step is not reported; it leaves `plan` empty and leads to the branch
  // below.
  if (auto bound = bind_statement(rewritten, params)) {
    if (auto planned = plan_bound_statement(db, *bound)) plan = std::move(*planned);
  }
  if (!plan) {
    // Substitution answers, with its own messages, what the bound form does not.
    (void)db.connection().exec("DROP TABLE IF EXISTS temp." + table + ";");
    return none;
  }
  // The rows must be in the table before any op of the plan reads it, hence the front. The key
  // list is the one the table was created with.
  plan->ops.insert(plan->ops.begin(), bind_source_op(*prefix, *keys, kParamRowsTable));
  return std::optional<StatementPlan>(std::move(*plan));
}

// Looks at the kind of the parameter, not at its items. The list [1, 2] answers true here,
// although bound_row_source_prefix then refuses it because its items are neither maps nor lists.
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
