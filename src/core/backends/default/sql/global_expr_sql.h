#pragma once
// Expression operands of a read segment's global filter: any IR expression by
// id as one SQL expression over the node and relationship rows, property
// joins, paths and variable-length rows of the segment's main SELECT.
// Comparisons and AND, OR and XOR are predicates (global_pred_sql.h), list
// comprehensions and run-time references belong to the staged pipeline, and
// scalar variables are not in scope: each of these is an internal error.

#include <string>

#include "core/backends/default/sql/global_filter_context.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The first reference to a node id assigns its alias in the context's alias
// table: operands are written left to right.
[[nodiscard]] Result<std::string, QueryError> global_ir_expr_sql(const IRExpr<VarSlot>& expr,
                                                                 const GlobalFilterContext& ctx);

}  // namespace nuxo::core
