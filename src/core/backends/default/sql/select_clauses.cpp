/*
 * Assembles the clauses around a SELECT's items: sources, grouping, ordering, paging and the item
 * lines. Grouping and ordering each come in two forms, one over output aliases and one over value
 * expressions, and callers pick by what is in scope at that point. Clause builders return an empty
 * string when there is nothing to write, so their results can be appended unconditionally.
 */
#include "core/backends/default/sql/select_clauses.h"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/projection_expr_sql.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/return_item.h"

namespace nuxo::core {

void push_from_or_join(SelectSources& select, std::string_view source, std::optional<std::string> condition) {
  // The first source becomes FROM, which has no ON, so its condition goes to `conds`. The order of
  // calls therefore decides which source leads.
  if (!select.from) {
    select.from = "FROM " + std::string(source);
    if (condition) select.conds.push_back(std::move(*condition));
    return;
  }
  if (condition) {
    select.joins.push_back("JOIN " + std::string(source) + " ON " + *condition);
  } else {
    select.joins.push_back("JOIN " + std::string(source));
  }
}

// In GROUP BY, SQLite reads a bare integer as a column position, so a constant 2 would group by
// the second column. " 2 " becomes "(2 + 0)", an ordinary expression; "1.5", "a1" and blank text
// are returned unchanged.
std::string group_key_sql(std::string_view key) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = key.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::string(key);
  const std::string_view trimmed = key.substr(first, key.find_last_not_of(kSpace) - first + 1);
  std::string_view digits = trimmed;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::string(key);
  for (char c : digits) {
    if (c < '0' || c > '9') return std::string(key);
  }
  std::string out;
  out.reserve(trimmed.size() + 6);
  out += '(';
  out += trimmed;
  out += " + 0)";
  return out;
}

bool item_needs_group_key(const ReturnItem& item) {
  return std::holds_alternative<ReturnItem::NodeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::Scalar>(item.node);
}

bool distinct_needs_group_keys(std::span<const ReturnItem> items) {
  return std::any_of(items.begin(), items.end(), item_needs_group_key);
}

std::string distinct_group_by_aliases_sql(std::span<const ReturnItem> items) {
  std::vector<std::string> keys;
  for (const ReturnItem& item : items) {
    const std::string& alias = return_item_alias(item);
    // Hidden items do not take part in grouping. If none is visible, the clause is left out
    // altogether.
    if (!is_visible_item_alias(alias)) continue;
    const std::string column = sql_quote_ident(alias);
    keys.push_back(item_needs_group_key(item) ? group_key_value_sql(column) : column);
  }
  if (keys.empty()) return {};
  return "\nGROUP BY " + join_sql(keys, ", ") + "\n";
}

std::string order_by_aliases_sql(std::span<const SortKey> keys) {
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const SortKey& key : keys) values.push_back(sort_key_sql(sql_quote_ident(key.alias)));
  return order_by_values_sql(keys, values);
}

// `values` runs parallel to `keys` and must be at least as long, since it is indexed without a
// check.
std::string order_by_values_sql(std::span<const SortKey> keys, std::span<const std::string> values) {
  if (keys.empty()) return {};
  std::string out = "\nORDER BY ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += values[i];
    out += keys[i].descending ? " DESC" : " ASC";
  }
  return out + "\n";
}

Result<std::string, QueryError> skip_limit_sql(const std::optional<IRExprT>& skip,
                                               const std::optional<IRExprT>& limit) {
  std::optional<std::string> skip_sql;
  std::optional<std::string> limit_sql;
  if (skip) {
    auto s = outer_scalar_expr_sql(*skip);
    if (!s) return Err(std::move(s).error());
    skip_sql = std::move(*s);
  }
  if (limit) {
    auto l = outer_scalar_expr_sql(*limit);
    if (!l) return Err(std::move(l).error());
    limit_sql = std::move(*l);
  }
  if (limit_sql && skip_sql) return "LIMIT " + *limit_sql + " OFFSET " + *skip_sql + "\n";
  if (limit_sql) return "LIMIT " + *limit_sql + "\n";
  // SQLite accepts OFFSET only after LIMIT, and a negative limit means no limit.
  if (skip_sql) return "LIMIT -1 OFFSET " + *skip_sql + "\n";
  return std::string();
}

Result<std::vector<std::string>, QueryError> select_item_sql(std::span<const ReturnItem> items,
                                                             const std::function<bool(const ReturnItem&)>& projected,
                                                             const ItemValueSql& item_value) {
  std::vector<std::string> lines;
  for (const auto& item : items) {
    if (!projected(item)) continue;
    auto value = item_value(item);
    // The first item that fails ends the whole list; lines already built are dropped.
    if (!value) return Err(std::move(value).error());
    lines.push_back(*value + " AS " + sql_quote_ident(return_item_alias(item)));
  }
  return lines;
}

Result<std::vector<std::string>, QueryError> distinct_item_keys(std::span<const ReturnItem> items,
                                                                const ItemValueSql& item_value) {
  std::vector<std::string> keys;
  for (const auto& item : items) {
    auto value = item_value(item);
    if (!value) return Err(std::move(value).error());
    // Works on value expressions, which may be bare integers, so items without a value key still
    // pass through group_key_sql. Unlike distinct_group_by_aliases_sql, it skips no item, so the
    // keys match `items` one to one.
    keys.push_back(item_needs_group_key(item) ? group_key_value_sql(*value) : group_key_sql(*value));
  }
  return keys;
}

}  // namespace nuxo::core
