#pragma once
// The final SELECT of a staged RETURN with aggregates: the binds rows
// grouped by the non-aggregate items, groups in the order of their first
// binds row unless ORDER BY decides. Items computed over aggregates, and
// items the lowering hides, are computed in a grouped subquery the outer
// SELECT reads by alias.

#include "core/backends/default/staged/return_select.h"

namespace nuxo::core {

// REQUIRES: the segment's projection is a RETURN.
[[nodiscard]] Result<ReturnSelect, QueryError> emit_return_aggregates(const BindsProjection& scope);

}  // namespace nuxo::core
