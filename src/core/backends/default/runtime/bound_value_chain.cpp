/*
 * Builds SQL text for a "+" chain: each operand becomes one SQL expression, a guarded row column
 * or a rendered literal, and plus_chain_sql joins them in the order given. Nothing is evaluated
 * here.
 */
#include "core/backends/default/runtime/bound_value_chain.h"

#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/sql_text.h"
#include "ql/support/overloaded.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

std::string bound_column_sql(std::string_view name) {
  const std::string column = "b." + sql_quote_ident(name);
  // 9e999 overflows to infinity, and abs() catches both signs. Ordinary values skip the function
  // call, so only blobs and infinities go through it.
  return fmt::format(
      "(CASE WHEN typeof({0}) = 'blob' OR (typeof({0}) = 'real' AND abs({0}) = 9e999)\n"
      "      THEN nuxo_bound_property_value({0}, {1}) ELSE {0} END)",
      column, sql_string_literal(name));
}

std::string plus_chain_sql_from_values(std::span<const BoundChainOperand> operands) {
  std::vector<std::string> parts;
  parts.reserve(operands.size());
  for (const BoundChainOperand& operand : operands) {
    parts.push_back(std::visit(
        ql::Overloaded{
            [](const BoundColumn& column) { return bound_column_sql(column.name); },
            [](const types::SqlValue& literal) { return types::render_sql_literal(types::sql_value_ref(literal)); },
        },
        operand));
  }
  return plus_chain_sql(parts);
}

}  // namespace nuxo::core
