/*
 * Writes the ORDER BY keys and select-list entries of final SELECTs as SQL fragments, one string
 * per input item and in input order. Each order key wraps its column with sort_key_sql and spells
 * out the direction.
 */
#include "core/backends/default/runtime/varlen_order_keys.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

std::string_view direction_sql(bool descending) { return descending ? "DESC" : "ASC"; }

}  // namespace

std::optional<std::vector<std::string>> single_value_order_keys(
    std::span<const ql::analyzer::OrderBy> order_by, std::string_view value_sql, std::string_view output_name,
    const std::function<bool(const ql::analyzer::ExprE&)>& also) {
  std::vector<std::string> keys;
  for (const auto& item : order_by) {
    const ql::analyzer::ExprE& e = unaliased(item.expr);
    // Every accepted item sorts on the same `value_sql`, so `also` must accept only expressions
    // that stand for that one value. An empty ORDER BY gives an empty list, not nullopt.
    if (variable_name(e) != output_name && !also(e)) return std::nullopt;
    keys.push_back(fmt::format("{} {}", sort_key_sql(value_sql),
                               direction_sql(item.order == ql::analyzer::SortOrder::Desc)));
  }
  return keys;
}

std::vector<std::string> path_order_keys_sql(std::string_view alias, std::span<const RowOrderKey> keys) {
  std::vector<std::string> out;
  for (const auto& key : keys) {
    // With alias t, a hidden descending key at position 1 sorts on t.h1 DESC.
    out.push_back(fmt::format("{} {}", sort_key_sql(fmt::format("{}.{}{}", alias, key.hidden ? 'h' : 'c', key.position)),
                              direction_sql(key.descending)));
  }
  return out;
}

std::vector<std::string> path_projection_columns_sql(std::string_view alias, std::span<const std::string> names,
                                                     std::size_t start) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // `start` shifts only the source column: with start 2, names[0] labels c2 and names[1] labels
    // c3.
    out.push_back(fmt::format("{}.c{} AS {}", alias, start + i, sql_quote_ident(names[i])));
  }
  return out;
}

}  // namespace nuxo::core
