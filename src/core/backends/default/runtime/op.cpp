/*
 * Answers questions about a whole plan by scanning the tags of its ops, and builds numbered names
 * from a counter the caller keeps.
 */
#include "core/backends/default/runtime/op.h"

#include <algorithm>

#include <fmt/format.h>

namespace nuxo::core {

bool plan_needs_statement_transaction(const StatementPlan& plan) {
  if (!plan.statement_transaction || plan.ops.empty()) return false;
  // One such op anywhere excludes the whole plan; SQLite, for one, refuses VACUUM inside a
  // transaction.
  return std::none_of(plan.ops.begin(), plan.ops.end(), [](const Op& op) {
    return op.is<Op::MigrateDatabase>() || op.is<Op::VacuumDatabase>();
  });
}

bool plan_writes(const StatementPlan& plan) {
  return std::any_of(plan.ops.begin(), plan.ops.end(), [](const Op& op) {
    return op.is<Op::BeginImmediate>() || op.is<Op::WholeGraphClear>() || op.is<Op::StandaloneGraphRewrite>() ||
           op.is<Op::CallbackStandaloneTx>();
  });
}

std::string next_alias_name(std::uint64_t& counter, std::string_view prefix) {
  return fmt::format("{}_{}", prefix, counter++);
}

}  // namespace nuxo::core
