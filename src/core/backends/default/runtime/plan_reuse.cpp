/*
 * Decides for each run of a statement whether to plan it afresh or hand out the SELECT kept from
 * an earlier run. The first run only plans, the second plans and may keep, so the third is the
 * earliest that can reuse.
 */
#include "core/backends/default/runtime/plan_reuse.h"

#include <span>
#include <variant>

#include "core/backends/default/runtime/prepared_select.h"
#include "core/backends/default/runtime/script_planning.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/engine/segment.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

bool reads_only(const qa::AnalyzedStatement& statement) {
  const auto* query = std::get_if<qa::Query>(&statement.node);
  return query != nullptr && classify_clause_access(query->clauses) == ClauseAccess::ReadOnly;
}

}  // namespace

// The result points into plan.ops and is valid only while those ops stay in place. A plan of
// cleanup, begin, select and commit passes, as the cleanup is dropped before the three are
// counted.
Op::YieldSelect* lone_select(StatementPlan& plan) {
  if (plan.explain || !plan.statement_transaction) return nullptr;
  std::span<Op> ops(plan.ops);
  if (!ops.empty() && is_temp_cleanup_op(ops.front())) ops = ops.subspan(1);
  if (ops.size() != 3 || !ops[0].is<Op::BeginDeferred>() || !ops[2].is<Op::Commit>()) return nullptr;
  return std::get_if<Op::YieldSelect>(&ops[1].kind);
}

Result<StatementPlan, std::string> PlanSlot::plan(Database& db, const qa::AnalyzedStatement& statement) {
  if (!seen_) {
    seen_ = true;
    never_ = !reads_only(statement);
    return plan_bound_statement(db, statement);
  }
  if (never_) return plan_bound_statement(db, statement);
  // Known only once a table has prepared the SELECT, which happens after plan() has returned it,
  // so it is checked on the next run.
  if (kept_ && kept_->select->reads_temp()) {
    never_ = true;
    kept_.reset();
    return plan_bound_statement(db, statement);
  }

  // Read before planning: a change made meanwhile makes the next check fail,
  // never pass.
  auto stamp = read_catalog_stamp(db);
  // Without a stamp nothing can be compared or kept, but never_ stays unset and a later run tries
  // again.
  if (!stamp) {
    kept_.reset();
    return plan_bound_statement(db, statement);
  }
  if (kept_ && kept_->stamp == *stamp) {
    StatementPlan plan;
    plan.statement_transaction = false;
    plan.ops.push_back(Op{Op::YieldSelect{kept_->select_sql, kept_->column_kinds, kept_->select, {}, kept_->constants}});
    return plan;
  }
  kept_.reset();

  auto plan = plan_bound_statement(db, statement);
  if (!plan) {
    never_ = true;
    return plan;
  }
  if (Op::YieldSelect* yield = lone_select(*plan)) {
    yield->kept = std::make_shared<PreparedSelect>();
    kept_ = KeptRead{yield->select_sql, yield->column_kinds, *stamp, yield->kept, yield->constants};
  } else {
    never_ = true;
  }
  return plan;
}

}  // namespace nuxo::core
