/*
 * Finds out whether a plan's SQL names a clock table and puts the op that fills the clocks ahead
 * of the first op that does. The test and the insertion share one check per op, so they agree on
 * which ops count.
 */
#include "core/backends/default/runtime/statement_clock.h"

#include <algorithm>
#include <string>

#include "core/backends/default/runtime/op.h"

namespace nuxo::core {
namespace {

bool op_mentions_clock_table(const Op& op) {
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Op::Exec> || std::is_same_v<K, Op::WholeGraphClear> ||
                      std::is_same_v<K, Op::StandaloneGraphRewrite>) {
          return sql_mentions_clock_table(k.sql);
        } else if constexpr (std::is_same_v<K, Op::YieldSelect> || std::is_same_v<K, Op::InsertSelect>) {
          return sql_mentions_clock_table(k.select_sql);
        } else {
          // A new op kind that can read a clock must be listed above, or its statement may get no
          // clock op.
          return false;
        }
      },
      op.kind);
}

}  // namespace

// Looks for "clock", which is rare in generated SQL, rather than for the
// names' leading underscores, which are common.
bool sql_mentions_clock_table(std::string_view sql) {
  for (std::size_t at = sql.find("clock"); at != std::string_view::npos; at = sql.find("clock", at + 1)) {
    const std::string_view before = sql.substr(0, at);
    // In "temp.__nuxo_tx_clock" the hit is at 15 and the text before it ends with "__nuxo_tx_".
    if (before.ends_with("__nuxo_tx_") || before.ends_with("__nuxo_stmt_")) return true;
  }
  return false;
}

bool ops_use_clock_tables(const StatementPlan& plan) {
  return std::any_of(plan.ops.begin(), plan.ops.end(), op_mentions_clock_table);
}

void insert_statement_clock_op(StatementPlan& plan) {
  auto at = std::find_if(plan.ops.begin(), plan.ops.end(), op_mentions_clock_table);
  plan.ops.insert(at, Op{Op::Exec{std::string(kStatementClockSql)}});
}

}  // namespace nuxo::core
