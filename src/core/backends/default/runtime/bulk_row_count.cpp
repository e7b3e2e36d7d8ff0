/*
 * Answers a lone row count from a one-row temporary table. answer_bulk_row_count wraps an existing
 * plan with the table's creation, its read and its drop. The statement from bulk_row_count_sql has
 * to run between creation and read, because its UPDATE needs the row to be there; without it the
 * answer stays 0.
 */
#include "core/backends/default/runtime/bulk_row_count.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/projection_names.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

std::string brc_table() { return "temp." + sql_quote_ident("__nuxo_bulk_row_count"); }

}  // namespace

std::optional<std::string> bulk_row_count_return(const qa::Return& ret, const BoundRowPrefix& prefix) {
  if (ret.exprs.size() != 1 || ret.distinct || !ret.order_by.empty() || ret.skip || ret.limit) return std::nullopt;
  const qa::ExprE& item = ret.exprs.front();
  const auto var = named_call_variable(unaliased(item), "count");
  if (!var || (*var != "*" && prefix.renamed.find(*var) != prefix.renamed.end())) return std::nullopt;
  if (const auto* alias = std::get_if<qa::AliasE>(&item.node)) return alias->name;
  return projection_expr_text(item);
}

std::string bulk_row_count_sql(std::string_view count_select) {
  return fmt::format("UPDATE {} SET n = ({});\n", brc_table(), count_select);
}

void answer_bulk_row_count(StatementPlan& plan, const std::string& column) {
  auto& ops = plan.ops;
  const auto begin = std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.is<Op::BeginImmediate>(); });
  const std::string table = brc_table();
  // Creation goes right after the first begin, ahead of the ops that follow it, or to the front
  // when the plan has no begin.
  ops.insert(begin == ops.end() ? ops.begin() : begin + 1,
             Op{Op::Exec{fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(n INTEGER NOT NULL);\n"
                                     "INSERT INTO {0}(n) VALUES (0);\n",
                                     table)}});
  yield_before_commit(plan,
                      Op::YieldSelect{fmt::format("SELECT n AS {} FROM {}", sql_quote_ident(column), table),
                                      {static_cast<std::uint8_t>(ColumnKind::Value)}},
                      fmt::format("DROP TABLE IF EXISTS {};\n", table));
}

void yield_before_commit(StatementPlan& plan, Op::YieldSelect yield, std::string cleanup_sql) {
  auto& ops = plan.ops;
  auto commit = std::find_if(ops.rbegin(), ops.rend(), [](const Op& op) { return op.is<Op::Commit>(); });
  // base() of a reverse iterator points one past its element, so std::prev gives the commit
  // itself. In [begin, exec, commit] the yield lands at index 2; without a commit it is appended.
  const auto at = commit == ops.rend() ? ops.end() : std::prev(commit.base());
  const auto yielded = ops.insert(at, Op{std::move(yield)});
  // The first insert may invalidate older iterators, so the position comes from its return value.
  // The cleanup follows the read, since it may drop the table being read.
  ops.insert(yielded + 1, Op{Op::Exec{std::move(cleanup_sql)}});
}

}  // namespace nuxo::core
