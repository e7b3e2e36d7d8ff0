/*
 * Builds the ops around a final SELECT, with column kinds derived from the return items travelling
 * beside the SQL in the YieldSelect op.
 */
#include "core/backends/default/runtime/yield_select.h"

#include <iterator>
#include <utility>
#include <variant>

namespace nuxo::core {

std::vector<std::uint8_t> item_kind_codes(std::span<const ReturnItem> items) {
  std::vector<std::uint8_t> kinds;
  kinds.reserve(items.size());
  for (const auto& item : items) {
    // Value covers every alternative not tested below. A variant holds one alternative at a time,
    // so at most one test applies and their order does not matter.
    ColumnKind kind = ColumnKind::Value;
    if (std::holds_alternative<ReturnItem::Node>(item.node)) kind = ColumnKind::Node;
    if (std::holds_alternative<ReturnItem::Edge>(item.node)) kind = ColumnKind::Relationship;
    if (std::holds_alternative<ReturnItem::Path>(item.node)) kind = ColumnKind::Path;
    kinds.push_back(static_cast<std::uint8_t>(kind));
  }
  return kinds;
}

void push_yield_select(std::vector<Op>& ops, std::string select_sql, std::span<const ReturnItem> items) {
  ops.push_back(Op{Op::YieldSelect{std::move(select_sql), item_kind_codes(items)}});
}

StatementPlan yield_select_script(std::string select_sql, std::vector<std::uint8_t> column_kinds) {
  StatementPlan plan;
  plan.ops.reserve(4);  // and the cleanup op a statement's plan is given in front
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(Op{Op::YieldSelect{std::move(select_sql), std::move(column_kinds)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

void append_ops(std::vector<Op>& into, std::vector<Op>&& from) {
  into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  // Moving leaves the old elements in place with unspecified contents; clearing lets the caller
  // reuse the vector. The two vectors must be different objects.
  from.clear();
}

}  // namespace nuxo::core
