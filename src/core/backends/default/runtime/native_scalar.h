#pragma once
// Shared operations of the native read paths: the scalar SQL of their
// projection lists, ORDER BY terms and paging over a column resolver, and the
// small item tests the planners apply. Every operation declines (answers
// nothing) on a shape it cannot write; a decline is never an error.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/analyzer/clause.h"

namespace nuxo::core {

// Name -> the SQL text that stands for it in the statement being built.
using ColumnResolver = std::map<std::string, std::string, std::less<>>;

// Literals, aliased expressions, + chains over resolvable operands, known
// variables and constant arithmetic; nothing for anything else.
std::optional<std::string> native_scalar_sql(const ql::analyzer::ExprE& expr, const ColumnResolver& resolver);

// "nuxo_cypher_sort_key({column}) ASC|DESC" for a sort item naming a known
// variable (through an alias).
std::optional<std::string> native_sort_term_sql(const ql::analyzer::OrderBy& item, const ColumnResolver& resolver);
// Every item's term, or nothing when one fails.
std::optional<std::vector<std::string>> try_collect_native_items(std::span<const ql::analyzer::OrderBy> items,
                                                                 const ColumnResolver& resolver);

// The expression folds to an integer constant.
std::optional<std::int64_t> literal_int(const ql::analyzer::ExprE& expr);
// literal_int, and at least 0.
std::optional<std::int64_t> const_non_negative_int(const ql::analyzer::ExprE& expr);

// "", "LIMIT {}", "LIMIT -1 OFFSET {}" or "LIMIT {} OFFSET {}"; nothing when a
// present value is not a non-negative integer constant.
std::optional<std::string> limit_offset_sql(const std::optional<ql::analyzer::Skip>& skip,
                                            const std::optional<ql::analyzer::Limit>& limit);

// Appends the ORDER BY (the items', else the default terms) and the paging
// clause to `statement`; false (declined) when either cannot be written.
bool native_order_limit_sql(std::string& statement, std::span<const ql::analyzer::OrderBy> order_by,
                            const std::optional<ql::analyzer::Skip>& skip,
                            const std::optional<ql::analyzer::Limit>& limit, const ColumnResolver& resolver,
                            std::span<const std::string> default_terms);

// The output name of an item that is count(*) (any letter case, not DISTINCT).
std::optional<std::string> sole_count_star_alias(const ql::analyzer::ExprE& item);
// "v.key" for a property access, "type(r)" for type of a variable.
std::optional<std::string> implicit_column_name(const ql::analyzer::ExprE& expr);

// A projected column of a native read, for ORDER BY matching.
struct ProjectedColumn {
  struct Id {
    std::string var;
  };
  struct Property {
    std::string var;
    std::string key;
  };
  std::variant<Id, Property> source;
  std::string output_name;
};
// A sort expression names the column: its output name, or id(v) / v.key of
// its variable.
bool order_key_matches_column(const ql::analyzer::ExprE& sort_expr, const ProjectedColumn& column);

// Appends `name` unless the list holds it; first occurrences keep their order.
void push_unique_name(std::vector<std::string>& names, std::string_view name);

// "1" for no labels; else one EXISTS test per label on the node alias "n",
// joined by " AND ".
std::string and_join_or_true(std::span<const std::string> labels);

}  // namespace nuxo::core
