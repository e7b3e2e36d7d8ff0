/*
 * Hands expressions of a read segment to the shared SQL writer in Read mode, choosing only which
 * scope the writer sees.
 */
#include "core/backends/default/sql/scalar_expr_sql.h"

#include "core/backends/default/sql/expr_sql_writer.h"

namespace nuxo::core {

Result<std::string, QueryError> scalar_expr_sql_inner(const IRExprT& expr, const ReadExprScope& scope) {
  return write_expr_sql(expr, ExprSqlContext{ExprSqlMode::Read, &scope, {}});
}

Result<std::string, QueryError> scalar_expr_sql(const IRExprT& expr, const ReadExprScope& scope) {
  // The context keeps a pointer to this copy, so it must be a named local that outlives the call.
  const ReadExprScope inner = scope.without_outer();
  return write_expr_sql(expr, ExprSqlContext{ExprSqlMode::Read, &inner, {}});
}

Result<std::string, QueryError> json_element_sql(const IRExprT& expr, const ReadExprScope& scope) {
  const ReadExprScope inner = scope.without_outer();
  return write_json_element_sql(expr, ExprSqlContext{ExprSqlMode::Read, &inner, {}});
}

}  // namespace nuxo::core
