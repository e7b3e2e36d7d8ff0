/*
 * Both functions hand the expression to the same writer and differ only in the mode, leaving the
 * rest of its context null or empty.
 */
#include "core/backends/default/sql/projection_expr_sql.h"

#include "core/backends/default/sql/expr_sql_writer.h"

namespace nuxo::core {

Result<std::string, QueryError> expr_sql_local_scalar(const IRExprIdT& expr) {
  return write_expr_sql(expr, ExprSqlContext{ExprSqlMode::Local, nullptr, {}});
}

Result<std::string, QueryError> outer_scalar_expr_sql(const IRExprT& expr) {
  return write_expr_sql(expr, ExprSqlContext{ExprSqlMode::Outer, nullptr, {}});
}

}  // namespace nuxo::core
