#pragma once
// Clauses of a read's final SELECT that several read emitters write alike.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The row sources and conditions of a SELECT under construction.
struct SelectSources {
  std::optional<std::string> from;  // "FROM {source}"
  std::vector<std::string> joins;   // "JOIN {source}" or "JOIN {source} ON {condition}"
  std::vector<std::string> conds;
};

// The first source becomes the FROM line and its condition a WHERE
// condition; a later one is joined with its condition.
void push_from_or_join(SelectSources& select, std::string_view source, std::optional<std::string> condition);

// A GROUP BY key. SQLite reads an integer constant there as a column
// position, so a key that is a bare (signed) run of digits becomes
// "({key} + 0)"; any other key stays as it is.
std::string group_key_sql(std::string_view key);

// Whether rows that differ in the SQL value of `item` can still be equal in
// Cypher: lists and maps ([1] and [1.0]), which properties and computed
// values can be. Ids, types and the values built from ids cannot.
bool item_needs_group_key(const ReturnItem& item);
// Whether SELECT DISTINCT over `items` would keep rows that Cypher takes as
// equal: DISTINCT must then group by the items' keys.
bool distinct_needs_group_keys(std::span<const ReturnItem> items);
// How a read emitter computes the SQL value of one of its items.
using ItemValueSql = std::function<Result<std::string, QueryError>(const ReturnItem&)>;
// "{value} AS {quoted alias}" of each item of `items` that `projected` takes,
// in order.
Result<std::vector<std::string>, QueryError> select_item_sql(std::span<const ReturnItem> items,
                                                             const std::function<bool(const ReturnItem&)>& projected,
                                                             const ItemValueSql& item_value);
// The keys that make rows of `items` distinct as Cypher compares them: each
// item's value, by its group key where raw values that differ can be equal.
Result<std::vector<std::string>, QueryError> distinct_item_keys(std::span<const ReturnItem> items,
                                                                const ItemValueSql& item_value);
// "\nGROUP BY {keys}\n" over the visible items of `items`, each read by its
// quoted alias: what makes rows distinct as Cypher compares them.
std::string distinct_group_by_aliases_sql(std::span<const ReturnItem> items);

// "\nORDER BY " and, per key, the sort key of the quoted output alias with
// ASC or DESC, then "\n"; empty without keys.
std::string order_by_aliases_sql(std::span<const SortKey> keys);
// The same with the sort key each key sorts by (one per key, already wrapped
// in the sort-key function where it needs one) in place of its alias's.
std::string order_by_values_sql(std::span<const SortKey> keys, std::span<const std::string> values);

// "LIMIT {}\n", "LIMIT {} OFFSET {}\n", "LIMIT -1 OFFSET {}\n" or nothing;
// each expression written at projection level.
[[nodiscard]] Result<std::string, QueryError> skip_limit_sql(const std::optional<IRExprT>& skip,
                                                             const std::optional<IRExprT>& limit);

}  // namespace nuxo::core
