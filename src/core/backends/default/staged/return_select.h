#pragma once
// The final SELECT of a staged block's RETURN without aggregates: one row per
// binds row (or per distinct row), in ORDER BY order with the binds row
// number as the last key, then SKIP and LIMIT.

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/staged/projection_scope.h"

namespace nuxo::core {

struct ReturnSelect {
  std::string sql;
  std::vector<std::uint8_t> column_kinds;  // one per output column
};

// REQUIRES: the segment's projection is a RETURN without aggregates.
[[nodiscard]] Result<ReturnSelect, QueryError> emit_return_select(const BindsProjection& scope);

}  // namespace nuxo::core
