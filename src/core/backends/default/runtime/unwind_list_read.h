#pragma once
// The UNWIND list read: one or more UNWIND clauses over literal lists or
// constant range() calls, then RETURN, answered by VALUES lists and
// recursive ranges joined crosswise without touching the graph tables. Rows
// keep the order in which the lists were written unless the RETURN orders
// them.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/op.h"
#include "core/engine/ir/functions.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {

// The select-list entries "{sql} AS {quoted name}" of RETURN or WITH items
// over the resolver, which learns each output name as it goes; nothing when
// an item has no native SQL.
std::optional<std::vector<std::string>> native_projection_sql(std::span<const ql::analyzer::ExprE> items,
                                                              ColumnResolver& resolver);

// The SQL literal of one UNWIND list element, folded: NULL, X'01' / X'00',
// integers, finite floats as REAL literals, texts; nothing for anything else.
std::optional<std::string> unwind_literal_sql(const ql::analyzer::ExprE& element);

// The plan, or nothing when the block does not qualify. Items beyond
// literals, variables and + chains are written by the general expression
// writer (`registry` lowers them) unless the RETURN orders its rows.
std::optional<StatementPlan> unwind_list_read(const FunctionRegistry& registry,
                                              std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
