#pragma once
// The distinct end nodes of a variable-length MATCH, RETURN DISTINCT of the
// id or one property of the far node: the walk fills the endpoint table with
// every end node once, and the final SELECT reads the value of each.

#include <optional>
#include <span>
#include <string_view>

#include "core/backends/default/runtime/native_read_selection.h"
#include "core/backends/default/runtime/varlen_plan.h"

namespace nuxo::core {

// The walk towards `var`: from the anchor of the other end, or, without a
// WHERE and without inline node maps, from every node with the other end's
// labels. Up to five hops.
std::optional<VarlenTraversal> varlen_endpoint_plan(std::span<const ql::analyzer::Pattern> patterns,
                                                    const ql::analyzer::ExprE* where, std::string_view var);

NativePlan distinct_endpoint_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
