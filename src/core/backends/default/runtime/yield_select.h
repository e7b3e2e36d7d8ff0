#pragma once
// The read plans around one final SELECT, and the column kinds of a
// projection.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/engine/ir/return_item.h"

namespace nuxo::core {

// One ColumnKind per item in order: Node 1, Edge 2, Path 3, any other 0.
std::vector<std::uint8_t> item_kind_codes(std::span<const ReturnItem> items);

// Appends YieldSelect with `select_sql` and the kinds of `items`.
void push_yield_select(std::vector<Op>& ops, std::string select_sql, std::span<const ReturnItem> items);

// BeginDeferred, YieldSelect, Commit; explain false.
StatementPlan yield_select_script(std::string select_sql, std::vector<std::uint8_t> column_kinds);

// Moves every op of `from` onto the end of `into`, in order.
void append_ops(std::vector<Op>& into, std::vector<Op>&& from);

}  // namespace nuxo::core
