#pragma once
// Constants in the write stage's SQL: integers, floats and texts as SQL
// literals, booleans and typed lists as the blobs of their storage form,
// NULL as NULL. A float that has no stored form (NaN, an infinity) is
// refused rather than written.

#include <string>

#include "core/backends/default/sql/sql_literals.h"
#include "core/engine/ir/prim_value.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The literal and whether it is NULL (for NullV only).
[[nodiscard]] Result<SqlLiteral, QueryError> prim_write_literal_with_null(const PrimV& value);

}  // namespace nuxo::core
