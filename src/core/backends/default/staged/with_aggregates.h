#pragma once
// A WITH with aggregates: the binds rows grouped by the WITH's grouping
// items, one row per group in the next block's binds table. The group's
// smallest old row number orders the groups (after ORDER BY) and the WITH's
// WHERE filters the grouped rows.

#include "core/backends/default/staged/with_insert.h"

namespace nuxo::core {

// REQUIRES: the segment's projection is a WITH.
[[nodiscard]] Result<WithOutput, QueryError> emit_with_aggregates_insert(const BindsProjection& scope);

}  // namespace nuxo::core
