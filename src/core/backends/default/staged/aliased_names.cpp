/*
 * Resolves names for the expression writer, first from a map of SQL already written and then, if
 * the mode allows, from the binds row. expr_sql passes this object to write_expr_sql as the staged
 * scope, so each name in the expression comes back to one of the overrides below. With MappedOnly,
 * reads that miss the map end in the error made by outside.
 */
#include "core/backends/default/staged/aliased_names.h"

#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/staged/staged_messages.h"

namespace nuxo::core {

Result<std::string, QueryError> AliasedNames::expr_sql(const IRExprT& expr) const {
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  ctx.staged = this;
  return write_expr_sql(expr, ctx);
}

// The parentheses keep the stored SQL one operand inside a larger expression: an alias for a + b,
// read in x * 2, becomes (a + b) * 2.
std::optional<std::string> AliasedNames::mapped(std::string_view name) const {
  const auto it = aliases_.find(name);
  if (it == aliases_.end()) return std::nullopt;
  return "(" + it->second + ")";
}

QueryError AliasedNames::outside(std::string_view what) const {
  return msg::stage5_shape(msg::read_after_aggregation(what));
}

Result<std::string, QueryError> AliasedNames::var(std::string_view name) const {
  if (auto sql = mapped(name)) return std::move(*sql);
  if (rest_ == Rest::MappedOnly) return Err(outside(name));
  return scope_.var(name);
}

Result<std::string, QueryError> AliasedNames::scalar_slot(VarSlot slot) const {
  if (rest_ == Rest::MappedOnly) return Err(outside("a scalar slot"));
  return scope_.scalar_slot(slot);
}

Result<std::string, QueryError> AliasedNames::row_field(std::string_view alias,
                                                        std::optional<std::string_view> field) const {
  // The map answers only for the whole value. A field read such as m.k skips it, so MappedOnly
  // refuses m.k even when m is mapped.
  if (!field) {
    if (auto sql = mapped(alias)) return std::move(*sql);
  }
  if (rest_ == Rest::MappedOnly) return Err(outside(field ? std::string(alias) + "." + std::string(*field) : alias));
  return scope_.row_field(alias, field);
}

Result<std::string, QueryError> AliasedNames::graph(const GraphRefT& access) const {
  if (rest_ == Rest::MappedOnly) return Err(outside("a graph access"));
  return scope_.graph(access);
}

Result<std::string, QueryError> AliasedNames::entity(StagedEntity kind, std::string_view var) const {
  if (auto sql = mapped(var)) return std::move(*sql);
  if (rest_ == Rest::MappedOnly) return Err(outside(var));
  return scope_.entity(kind, var);
}

std::optional<Result<std::string, QueryError>> AliasedNames::entity_element(const IRExprT& expr) const {
  if (rest_ == Rest::MappedOnly) return std::nullopt;
  // A mapped name must not reach the scope, which would read the binds row's variable of that name
  // instead of the SQL standing for it.
  if (const auto* v = std::get_if<IRExprT::Var>(&expr.node); v != nullptr && mapped(v->name)) return std::nullopt;
  return scope_.entity_element(expr);
}

std::string AliasedNames::comparison_operand(const IRExprT& expr, std::string sql, bool always) const {
  if (rest_ == Rest::MappedOnly) return sql;
  if (const auto* v = std::get_if<IRExprT::Var>(&expr.node); v != nullptr && mapped(v->name)) return sql;
  return scope_.comparison_operand(expr, std::move(sql), always);
}

Result<std::string, QueryError> AliasedNames::correlated_id(VarKind kind, std::string_view alias) const {
  // The map is not asked here: MappedOnly refuses even a mapped alias, and Binds leaves the answer
  // to the scope.
  if (rest_ == Rest::MappedOnly) return Err(outside(alias));
  return scope_.correlated_id(kind, alias);
}

}  // namespace nuxo::core
