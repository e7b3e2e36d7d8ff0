#pragma once
// The rows of an UNWIND over a list literal of map literals (parameters that
// hold rows reach the planners already written as such a literal), as the
// prefix of a bound-row read: bound as "__nuxo_bulk_param_rows" and read as
// alias `b`.

#include <optional>

#include "core/backends/default/runtime/bound_row_source.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {

// The rows when every element is a map literal whose values are scalar
// constants (null included); nothing otherwise. A key missing from a row is
// an absent cell.
std::optional<BoundRowPrefix> unwind_row_source(const ql::analyzer::Unwind& unwind);

}  // namespace nuxo::core
