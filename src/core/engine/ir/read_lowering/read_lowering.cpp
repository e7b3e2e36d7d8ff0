#include "core/engine/ir/read_lowering/read_lowering.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/runtime/distinct_endpoint_read.h"
#include "core/backends/default/runtime/native_read_selection.h"
#include "core/backends/default/runtime/read_binds_fold.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/cartesian_read_sql.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/read_segment_emitter.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/database/database.h"
#include "core/engine/ir/match_read_state.h"
#include "core/engine/ir/read_lowering/match_segment.h"
#include "core/engine/ir/read_lowering/return_without_match.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// Every SELECT of a plan is checked before it leaves the lowering: an
// over-long text or a name holding NUL fails the statement here.
Result<StatementPlan, QueryError> checked(StatementPlan plan) {
  for (const auto& op : plan.ops) {
    if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) {
      if (auto ok = check_generated_sql(yield->select_sql); !ok) return Err(std::move(ok).error());
    }
  }
  return plan;
}

// The column kinds of the items the final SELECT returns.
std::vector<std::uint8_t> visible_kinds(std::span<const ReturnItem> items) {
  std::vector<ReturnItem> visible;
  for (const auto& item : items) {
    if (is_visible_item_alias(return_item_alias(item))) visible.push_back(item);
  }
  return item_kind_codes(visible);
}

// A MATCH of single-node components: one CTE per component, then the
// product of the components in the outer SELECT.
Result<std::string, QueryError> cartesian_statement_sql(const EmitterContext& ctx, const ReadSegment& segment,
                                                        std::span<const std::int64_t> nodes) {
  std::vector<std::string> ctes;
  std::vector<CartesianComponent> components;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ReadSegment part = component_segment(segment, nodes[i], cartesian_returns_node(segment, nodes[i]));
    auto sql = emit_read_segment(ctx, part);
    if (!sql) return sql;
    ctes.push_back(fmt::format("cart_{} AS ({})", i, *sql));
    components.push_back(CartesianComponent{i, nodes[i]});
  }
  auto outer = cartesian_read_sql(ctx, components, segment);
  if (!outer) return outer;
  return fmt::format("WITH {}\n{}", fmt::join(ctes, ",\n"), *outer);
}

// The staged road's plan of a statement that only reads, its last binds
// tables computed where its result reads them.
Result<StatementPlan, QueryError> staged_read(Database& db, std::span<const Clause> clauses) {
  auto plan = run_read_write_script(db, clauses);
  if (plan && !plan_writes(*plan)) fold_read_binds(*plan);
  return plan;
}

// A block of one MATCH and its RETURN, read as one segment.
Result<StatementPlan, QueryError> single_match_read(Database& db, std::span<const Clause> clauses, const Match& match,
                                                    const Clause* ret) {
  if (match.pattern.empty()) return yield_select_script("SELECT 1 WHERE 0", {});
  std::optional<ql::analyzer::ExprE> where;
  if (match.where_) where = match.where_->expr;
  auto state = lower_match_patterns(db.function_registry(), match.pattern, where, ret);
  if (!state) return Err(std::move(state).error());
  const bool reads_walk_list = where_reads_walk_list(state->match);
  const ReadSegment segment = read_segment_of(std::move(*state));
  if (reads_walk_list || needs_staged_pipeline(segment)) return staged_read(db, clauses);
  if (auto ok = check_paging(segment.skip, segment.limit); !ok) return Err(std::move(ok).error());
  const EmitterContext ctx{&db.connection(), &db.catalog()};
  const std::vector<std::int64_t> components = node_components(segment);
  auto sql = components.empty() ? emit_read_segment(ctx, segment) : cartesian_statement_sql(ctx, segment, components);
  if (!sql) return Err(std::move(sql).error());
  return yield_select_script(std::move(*sql), visible_kinds(segment.items));
}

}  // namespace

Result<StatementPlan, QueryError> lower_return_only_ir(Database& db, std::span<const Clause> clauses) {
  note_native_read_planner("");
  for (auto planner : {distinct_endpoint_read, native_match_read}) {
    NativePlan plan = planner(db, clauses);
    if (!plan) return Err(std::move(plan).error());
    if (*plan) return checked(std::move(**plan));
  }

  if (std::any_of(clauses.begin(), clauses.end(), is_chain_clause)) {
    NativePlan plan = native_chain_read(db, clauses);
    if (!plan) return Err(std::move(plan).error());
    if (*plan) return checked(std::move(**plan));
    // Such blocks never go to the general read emitters.
    auto staged = staged_read(db, clauses);
    if (!staged) return Err(std::move(staged).error());
    return checked(std::move(*staged));
  }

  const auto matches = static_cast<std::size_t>(
      std::count_if(clauses.begin(), clauses.end(), [](const Clause& c) { return std::holds_alternative<Match>(c.node); }));
  const Clause* ret = nullptr;
  for (const auto& c : clauses) {
    if (std::holds_alternative<Return>(c.node)) {
      ret = &c;
      break;
    }
  }
  if (matches == 0) {
    if (ret == nullptr) {
      StatementPlan plan;
      plan.ops.push_back(Op{Op::BeginDeferred{}});
      plan.ops.push_back(Op{Op::Commit{}});
      return plan;
    }
    return lower_return_without_match(db, std::get<Return>(ret->node));
  }
  if (matches >= 2) {
    // MATCH clauses kept apart (a later one binds a name an EXISTS body of
    // an earlier WHERE declares for itself): each filters in its own block.
    auto staged = staged_read(db, clauses);
    if (!staged) return Err(std::move(staged).error());
    return checked(std::move(*staged));
  }
  const auto match = std::find_if(clauses.begin(), clauses.end(),
                                  [](const Clause& c) { return std::holds_alternative<Match>(c.node); });
  auto plan = single_match_read(db, clauses, std::get<Match>(match->node), ret);
  if (!plan) return Err(std::move(plan).error());
  return checked(std::move(*plan));
}

}  // namespace nuxo::core
