#pragma once
// A WITH without aggregates: the ops that create the next block's binds
// table and fill it with the projected values of every binds row (or every
// distinct projected row), in ORDER BY order with the old row number as the
// last key, after SKIP and LIMIT. The new "__rn" keeps the old one when
// nothing reorders or drops rows, else numbers the kept rows 1, 2, ...

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/projection_scope.h"

namespace nuxo::core {

struct WithOutput {
  IncomingBinds next;  // the table the next block continues
  std::vector<Op> ops;
};

// REQUIRES: the segment's projection is a WITH without aggregates. A WITH
// that keeps every row as it is hands the binds table's `order_columns` on.
[[nodiscard]] Result<WithOutput, QueryError> emit_with_insert(const BindsProjection& scope,
                                                              const std::vector<std::string>& order_columns = {});

}  // namespace nuxo::core
