#pragma once
// Expression SQL where a read segment's graph variables are not in scope:
//  - expr_sql_local_scalar: an operand of a local filter, evaluated for one
//    candidate row with only constants, binds-row fields and functions over
//    them; variables are held by number and refused;
//  - outer_scalar_expr_sql: an expression over rows the read has already
//    projected, where a variable is the projected column of its name and a
//    binds-row field the column "{alias}__{field}" (final SELECT items, SKIP
//    and LIMIT).
// Both follow the read segment's scalar emitter except where noted there; a
// variant their context cannot hold is an internal error.

#include <string>

#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

[[nodiscard]] Result<std::string, QueryError> expr_sql_local_scalar(const IRExprIdT& expr);
[[nodiscard]] Result<std::string, QueryError> outer_scalar_expr_sql(const IRExprT& expr);

}  // namespace nuxo::core
