#pragma once
// The variable-length read: a MATCH of one variable-length relationship
// between two nodes (optionally renamed by a plain WITH), answered by a walk
// in the engine that fills one temporary table, and a final SELECT over it.
// Rows and single values take walks of up to five hops, path values up to
// 64; anything else declines.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/native_read_selection.h"
#include "core/backends/default/runtime/varlen_plan.h"

namespace nuxo::core {

NativePlan native_varlen_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

// The traversal of a one-pattern MATCH (a)-[*m..n]-(b) with both node
// variables, no path or relationship variable, constant bounds up to five
// hops, and an anchor on one end; with `projected_var`, that must name the
// other end.
std::optional<VarlenTraversal> varlen_traversal_spec(std::span<const ql::analyzer::Pattern> patterns,
                                                     const ql::analyzer::ExprE* where,
                                                     std::optional<std::string_view> projected_var);

// BeginDeferred, Callback (`fill`), YieldSelect (`select_sql`, one value
// column kind per column), Commit.
StatementPlan callback_read_plan(RuntimeCallback fill, std::string select_sql, std::size_t columns);

}  // namespace nuxo::core
