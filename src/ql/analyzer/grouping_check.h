#pragma once
// What an aggregating or DISTINCT projection may read: aggregates, grouping
// keys (the items without an aggregate) and, in its ORDER BY, the names it
// projects. Everything else was dropped by the grouping.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/expression.h"

namespace nuxo::ql::analyzer {

// Whether `expr` calls an aggregate function (count(*) included) outside a
// nested query or pattern.
bool contains_aggregate(const ExprE& expr);

// The first variable `expr` reads outside the aggregates it calls, outside
// every sub-expression equal to one of `keys`, and not among `names` nor
// bound by a comprehension inside `expr`; nothing when there is none.
// Patterns and subqueries inside `expr` are not looked into.
std::optional<std::string> first_ungrouped_variable(const ExprE& expr, std::span<const ExprE* const> keys,
                                                    const std::set<std::string, std::less<>>& names);

// A projected item: its expression and the name it is read by.
struct ProjectedColumn {
  const ExprE* expr;
  std::string_view name;
};

// Rewrites `expr` to read each sub-expression equal to a column's
// expression as that column's name (inside a comprehension, only the
// columns that do not read the name it binds).
void read_projected_columns(ExprE& expr, std::span<const ProjectedColumn> columns);

// The first aggregate call in `expr`, by name; nothing when there is none.
std::optional<std::string> first_aggregate(const ExprE& expr);

// The aggregate calls in `expr` that no other aggregate call holds, in
// visiting order; they point into `expr`.
std::vector<const FunctionE*> aggregate_calls(const ExprE& expr);

// Whether `name` (any ASCII case) names an aggregate function.
bool is_aggregate_name(std::string_view name);

}  // namespace nuxo::ql::analyzer
