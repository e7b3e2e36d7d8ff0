/*
 * Turns one analysed statement into a plan or an error text by visiting its variant. Commands go
 * to their own plan builders, and constraint statements are refused. A plain query and an EXPLAIN
 * share one path, which adds the temp cleanup and, where needed, the clock op to the block's plan.
 * A UNION goes straight to its builder, with neither step added here.
 */
#include "core/backends/default/runtime/statement_dispatch.h"

#include <optional>
#include <variant>

#include "core/backends/default/index/drop_index_command.h"
#include "core/backends/default/index/fulltext_index_command.h"
#include "core/backends/default/index/property_index_command.h"
#include "core/backends/default/index/vector_index_command.h"
#include "core/backends/default/runtime/command_plans.h"
#include "core/backends/default/runtime/graph_shape_show.h"
#include "core/backends/default/runtime/query_block_execution.h"
#include "core/backends/default/runtime/statement_clock.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/backends/default/runtime/union_plan.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/errors.h"
#include "ql/diagnostics/messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

using PlanResult = Result<StatementPlan, std::string>;

// Nothing would enforce a constraint; analysis refuses them before this.
PlanResult refused_constraint() {
  return Err(query_error_to_text(QueryError::invalid_query(std::string(ql::msg::constraints_not_supported()))));
}

// The analysed form keeps a word and a string alike. SQLite reads a
// quoted pragma value as it reads the bare word, so a value that is an
// identifier is written bare and anything else as a text literal.
std::optional<PragmaValue> pragma_value(const qa::Pragma& pragma) {
  if (!pragma.value) return std::nullopt;
  return std::visit(ql::Overloaded{
                        [](std::int64_t integer) { return PragmaValue{integer}; },
                        [](const std::string& text) {
                          return is_plain_identifier(text) ? PragmaValue{PragmaWord{text}} : PragmaValue{text};
                        },
                    },
                    *pragma.value);
}

}  // namespace

PlanResult plan_query_statement(Database& db, const std::vector<qa::Clause>& clauses) {
  auto plan = execute_query_block(db, clauses);
  if (!plan) return plan;
  // The cleanup goes in before the clock search, so the search runs over the finished op list.
  prepend_temp_cleanup_op(*plan);
  // The test meets the insertion's precondition: without it, a plan that reads no clock would get
  // the clock op at its end.
  if (ops_use_clock_tables(*plan)) insert_statement_clock_op(*plan);
  return plan;
}

PlanResult dispatch_statement(Database& db, const qa::AnalyzedStatement& statement) {
  // std::visit needs the same result type from every handler. There is no catch-all, so a new
  // statement kind must get its own handler here.
  return std::visit(ql::Overloaded{
                        [&](const qa::CreateIndex& index) { return create_property_index_plan(db, index); },
                        [&](const qa::CreateFulltextIndex& index) { return create_fulltext_index_plan(db, index); },
                        [&](const qa::CreateVectorIndex& index) { return create_vector_index_plan(db, index); },
                        [](const qa::CreateConstraint&) { return refused_constraint(); },
                        [&](const qa::DropIndexOrConstraint& drop) -> PlanResult {
                          // The flag is tested first because one node type serves both kinds of
                          // DROP, and a constraint must not reach the index builder.
                          if (drop.is_constraint) return refused_constraint();
                          return drop_index_plan(db, drop);
                        },
                        [&](const qa::ShowGraphShape& show) { return graph_shape_plan(db, show); },
                        [](const qa::Migrate&) -> PlanResult { return migrate_plan(); },
                        [&](const qa::Vacuum&) { return vacuum_plan(db); },
                        [&](const qa::Query& query) { return plan_query_statement(db, query.clauses); },
                        [&](const qa::Union& u) { return union_plan(db, u); },
                        [&](const qa::Explain& explain) {
                          auto plan = plan_query_statement(db, explain.clauses);
                          // The plan is built in full and only marked: the stream queues the ops
                          // of a marked plan for explaining instead of taking them as its own.
                          if (plan) plan->explain = true;
                          return plan;
                        },
                        [&](const qa::Analyze&) { return analyze_plan(db); },
                        [](const qa::Pragma& pragma) { return pragma_plan(pragma.name, pragma_value(pragma)); },
                    },
                    statement.node);
}

}  // namespace nuxo::core
