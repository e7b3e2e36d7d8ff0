#include "core/engine/ir/read_lowering/read_lowering.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/runtime/native_read_selection.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/sql_messages.h"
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

// The distinct end nodes of a variable-length MATCH read through the
// endpoint table of the native walk; declines until that walk is built.
NativePlan distinct_endpoint_read(Database&, std::span<const Clause>) { return std::optional<StatementPlan>(); }

}  // namespace

Result<StatementPlan, QueryError> lower_return_only_ir(Database& db, std::span<const Clause> clauses) {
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
    auto staged = run_read_write_script(db, clauses);
    if (!staged) return Err(std::move(staged).error());
    return checked(std::move(*staged));
  }

  const auto matches = static_cast<std::size_t>(
      std::count_if(clauses.begin(), clauses.end(), [](const Clause& c) { return std::holds_alternative<Match>(c.node); }));
  const Return* ret = nullptr;
  for (const auto& c : clauses) {
    if ((ret = std::get_if<Return>(&c.node)) != nullptr) break;
  }
  if (matches == 0) {
    if (ret == nullptr) {
      StatementPlan plan;
      plan.ops.push_back(Op{Op::BeginDeferred{}});
      plan.ops.push_back(Op{Op::Commit{}});
      return plan;
    }
    return lower_return_without_match(db, *ret);
  }
  if (matches >= 2) return Err(QueryError::invalid_query(msg::read_only_match_count(matches)));
  return Err(not_built_yet("MATCH reads"));
}

}  // namespace nuxo::core
