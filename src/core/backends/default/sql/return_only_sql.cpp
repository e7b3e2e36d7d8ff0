/*
 * Turns an expression that stands on its own, with no read segment behind it, into SQL text by
 * passing it to the shared expression writers in ReturnOnly mode. The whole-value JSON entry point
 * first walks the expression tree and returns an error unless all its leaves are constants; the
 * other entry points skip that walk.
 */
#include "core/backends/default/sql/return_only_sql.h"

#include <variant>

#include "core/backends/default/sql/sql_messages.h"
#include "core/engine/ir/cypher_text.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

bool is_json_value_node(const IRExprT& expr);

bool is_json_value(const IRExprT& expr) {
  return ql::guarded_recursion([&] { return is_json_value_node(expr); });
}

// Lists and maps qualify only if their contents do, so [1, {a: 2}] passes, while a list holding
// one function call fails at that item. Empty ones pass. Recursion must go back through
// is_json_value, so that each nesting level enters the stack guard.
bool is_json_value_node(const IRExprT& expr) {
  if (std::holds_alternative<IRExprT::Const>(expr.node) || std::holds_alternative<IRExprT::PropertyConst>(expr.node)) {
    return true;
  }
  if (const auto* list = std::get_if<IRExprT::List>(&expr.node)) {
    for (const auto& item : list->items) {
      if (!is_json_value(item)) return false;
    }
    return true;
  }
  if (const auto* map = std::get_if<IRExprT::Map>(&expr.node)) {
    for (const auto& [key, value] : map->entries) {
      if (!is_json_value(value)) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

Result<std::string, QueryError> return_only_scalar_sql(const IRExprT& expr,
                                                       const std::vector<ComprehensionBinding>& bindings,
                                                       BoundConstants* constants) {
  ExprSqlContext ctx{ExprSqlMode::ReturnOnly, nullptr, bindings};
  ctx.constants = constants;
  return write_expr_sql(expr, ctx);
}

Result<std::string, QueryError> return_only_json_element_sql(const IRExprT& expr,
                                                             const std::vector<ComprehensionBinding>& bindings) {
  return write_json_element_sql(expr, ExprSqlContext{ExprSqlMode::ReturnOnly, nullptr, bindings});
}

Result<std::string, QueryError> return_only_json_value_sql(const IRExprT& expr) {
  // Checked before any SQL is written, so the error can quote the whole expression, not just the
  // nested part that failed.
  if (!is_json_value(expr)) {
    return Err(QueryError::invalid_query(msg::return_only_json_unsupported(ir_cypher_text(expr))));
  }
  return return_only_json_element_sql(expr);
}

Result<std::string, QueryError> return_only_const_sql(const PrimV& value) {
  return return_only_scalar_sql(IRExprT(IRExprT::Const{value}));
}

}  // namespace nuxo::core
