#pragma once
// The variable-length read of RETURN lists over whole paths: the path
// variable, length(p), nodes(p), relationships(p), the relationship
// variable r, size(r), and id or property values of either end, with ORDER
// BY over any of them. Walks of up to 64 hops; both ends may carry inline
// property maps (the more selective one starts the walk, the other filters
// its end).

#include <optional>
#include <span>

#include "core/backends/default/runtime/equality_lookup.h"
#include "core/backends/default/runtime/varlen_plan.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {

struct PathValuesPlan {
  VarlenTraversal traversal;
  VarlenOutput::PathValues output;
};

// Nothing when the pattern, the items or an ORDER BY key has another shape.
std::optional<PathValuesPlan> path_values_plan(std::span<const ql::analyzer::Pattern> patterns,
                                               const ql::analyzer::ExprE* where,
                                               std::span<const ql::analyzer::ExprE> items,
                                               std::span<const ql::analyzer::OrderBy> order_by);

// The preference of a start lookup: ids, then the "id" property, then any
// other property; more values score higher within a kind.
std::int64_t start_lookup_score(const EqualityLookup& lookup);

}  // namespace nuxo::core
