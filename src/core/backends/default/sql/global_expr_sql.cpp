/*
 * Turns an expression into SQL by running the shared expression writer in global mode, with the
 * filter context borrowed for this one call.
 */
#include "core/backends/default/sql/global_expr_sql.h"

#include "core/backends/default/sql/expr_sql_writer.h"

namespace nuxo::core {

Result<std::string, QueryError> global_ir_expr_sql(const IRExpr<VarSlot>& expr, const GlobalFilterContext& ctx) {
  ExprSqlContext writer;
  writer.mode = ExprSqlMode::Global;
  writer.global = &ctx;
  return write_expr_sql(expr, writer);
}

}  // namespace nuxo::core
