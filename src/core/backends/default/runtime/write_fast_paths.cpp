/*
 * Plans a small write as a ready list of ops, or steps aside. The merge chain is tried first, then
 * the general small write, and the first to yield ops wins; those ops then get sidecar marking,
 * temp cleanup and, where used, the statement clock. An empty optional means the statement is not
 * handled here, while an error means planning it failed.
 */
#include "core/backends/default/runtime/write_fast_paths.h"

#include <string_view>
#include <utility>
#include <variant>

#include "core/backends/default/runtime/merge_chain.h"
#include "core/backends/default/runtime/sidecar_dirty_marking.h"
#include "core/backends/default/runtime/small_write_fast_path.h"
#include "core/backends/default/runtime/small_write_switch.h"
#include "core/backends/default/runtime/statement_clock.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "core/database/schema_version.h"
#include "core/engine/segment.h"

namespace nuxo::core {

Result<std::optional<StatementPlan>, std::string> write_fast_path_plan(
    Database& db, const ql::analyzer::AnalyzedStatement& statement) {
  const auto* query = std::get_if<ql::analyzer::Query>(&statement.node);
  if (query == nullptr || !small_write_fast_path_enabled()) return std::optional<StatementPlan>();
  std::optional<std::vector<Op>> ops;
  if (db.schema_version() >= kGraphShapeSchemaVersion) {
    auto chain = merge_chain_plan(db, query->clauses);
    if (!chain) return Err(std::move(chain).error());
    ops = std::move(*chain);
  }
  if (!ops) {
    const ClauseAccess access = classify_clause_access(query->clauses);
    // Reads leave before the writability check, so they cannot fail on it.
    if (access == ClauseAccess::ReadOnly) return std::optional<StatementPlan>();
    if (auto writable =
            ensure_schema_writable(db, access == ClauseAccess::WriteOnly ? "write query" : "read-write query");
        !writable) {
      return Err(std::move(writable).error());
    }
    auto small = small_write_fast_path(db, query->clauses);
    if (!small) return Err(query_error_to_text(small.error()));
    ops = std::move(*small);
  }
  if (!ops) return std::optional<StatementPlan>();

  StatementPlan plan;
  plan.ops = std::move(*ops);
  // An empty list of ops is still an answer, unlike the empty optional: nothing has to run, so the
  // steps below are skipped.
  if (plan.ops.empty()) return std::optional(std::move(plan));
  auto marked = install_sidecar_dirty_triggers(db, std::move(plan));
  if (!marked) return Err(std::move(marked).error());
  prepend_temp_cleanup_op(*marked);
  // Asked after marking and cleanup, so the ops they bring in are examined too.
  if (ops_use_clock_tables(*marked)) insert_statement_clock_op(*marked);
  return std::optional(std::move(*marked));
}

}  // namespace nuxo::core
