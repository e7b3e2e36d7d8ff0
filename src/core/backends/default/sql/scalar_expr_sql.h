#pragma once
// Scalar expression SQL of a read segment: any IR expression of a read
// segment as one SQL expression over the node rows ("t{n}"), relationship
// rows ("e{i}"), variable-length reach rows and paths that the read emitters
// have put in scope. Function calls arrive lowered to their own variants.
// List comprehensions are refused (read blocks holding one go to the staged
// pipeline); a variable that nothing resolves is written as a quoted column.

#include <string>

#include "core/backends/default/sql/read_expr_scope.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The first reference to a node number assigns its alias in the scope's
// alias table, so the order of emission decides which node gets which alias.
[[nodiscard]] Result<std::string, QueryError> scalar_expr_sql_inner(const IRExprT& expr, const ReadExprScope& scope);
// The same without outer bindings.
[[nodiscard]] Result<std::string, QueryError> scalar_expr_sql(const IRExprT& expr, const ReadExprScope& scope);
// One item of a json_array or json_object literal: node and relationship
// variables become marked entity objects, nested literals plain JSON.
[[nodiscard]] Result<std::string, QueryError> json_element_sql(const IRExprT& expr, const ReadExprScope& scope);

}  // namespace nuxo::core
