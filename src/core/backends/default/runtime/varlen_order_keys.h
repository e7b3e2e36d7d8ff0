#pragma once
// ORDER BY keys and column lists of the final SELECTs of the variable-length
// reads: the single-value tables (one value column) and the row tables
// (visible columns c0.., hidden order columns h0..).

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/clause.h"

namespace nuxo::core {

// "nuxo_cypher_sort_key({value_sql}) ASC|DESC" per item; nothing for the
// whole list when an item is neither a variable named `output_name` nor
// accepted by `also`.
std::optional<std::vector<std::string>> single_value_order_keys(
    std::span<const ql::analyzer::OrderBy> order_by, std::string_view value_sql, std::string_view output_name,
    const std::function<bool(const ql::analyzer::ExprE&)>& also);

// An order item of a row table: visible column or hidden column by position.
struct RowOrderKey {
  bool hidden = false;
  std::size_t position = 0;
  bool descending = false;
};
// "nuxo_cypher_sort_key({alias}.c{i}) ASC" or with h{i}, per item.
std::vector<std::string> path_order_keys_sql(std::string_view alias, std::span<const RowOrderKey> keys);

// "{alias}.c{i} AS {quoted name}", i counting from `start`.
std::vector<std::string> path_projection_columns_sql(std::string_view alias, std::span<const std::string> names,
                                                     std::size_t start = 0);

}  // namespace nuxo::core
