#pragma once
// Aggregates inside projection items: whether an item holds one, taking
// nested aggregate calls out into hidden items named "__agg_<n>", and
// count() over a property of a scalar (a row value, not a graph variable).

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/var_ref.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

// Whether an aggregate call (any aggregate of the registry) occurs, looking
// through operators, lists, aliases, function arguments, map values and the
// operands of the general operators, but not into comprehensions or CASE.
bool hybrid_expr_has_aggregate(const ql::analyzer::ExprE& expr);

struct HoistedAggregates {
  ql::analyzer::ExprE expr;  // the item with "__agg_<n>" in place of the calls taken out
  bool hoisted;
};

// Takes every aggregate call below the item's own top-level call out of
// `expr`: each becomes VarE("__agg_<counter>") and is appended to `hoisted`
// as AliasE(call, that name); the counter runs over the whole projection.
// `keep_top` keeps a top-level call (directly or under AS) in place.
HoistedAggregates hoist_nested_aggregates(const ql::analyzer::ExprE& expr, const FunctionRegistry& registry,
                                          std::size_t& counter, std::vector<ql::analyzer::ExprE>& hoisted,
                                          bool keep_top);

// x.key with x a variable that is not a graph variable and a static key.
std::optional<std::pair<std::string, std::string>> var_property_ref(const ql::analyzer::ExprE& expr,
                                                                    NameLookup graph_names);

struct CountOfVarProperty {
  std::string var;
  std::string key;
  bool distinct;
  std::string display;  // "count(x.k)", "count(DISTINCT x.k)"
};

// count(x.key) in any ASCII case over such a property.
std::optional<CountOfVarProperty> count_of_var_property(const ql::analyzer::ExprE& expr, NameLookup graph_names);

}  // namespace nuxo::core
