#pragma once
// The operations of the registry's entries on a call in a RETURN or WITH
// item: a dedicated item for the graph and path functions (id(), type(),
// labels(), ...), declined for the others, and the aggregate items with
// their argument lowering. Each answers with a produced result, declined
// (nothing), or the message text of a refusal.

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/return_item.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// A scalar entry's item for the call, or nothing when the generic lowering
// takes over. `alias` is the item's explicit alias.
Result<std::optional<ReturnItem>, std::string> lower_scalar_return_item(
    const ScalarFunction& fn, std::span<const ql::analyzer::ExprE> args, const ProjectionScope& scope,
    const std::optional<std::string>& alias);

// An aggregate entry's Agg item.
Result<ReturnItem, std::string> lower_aggregate(const AggregateFunction& fn, std::span<const ql::analyzer::ExprE> args,
                                                bool distinct, const std::optional<std::string>& alias,
                                                const ProjectionScope& scope);

// The argument of an aggregate with its text for the default alias ("age"
// for n.age, "nodes(p)", "expr" for a computed argument).
Result<std::pair<AggArg, std::string>, std::string> lower_agg_arg(const ql::analyzer::ExprE& expr,
                                                                  const ProjectionScope& scope);

// percentileDisc / percentileCont: DISTINCT and the argument count are
// refused first; the percentile is lowered as an expression and checked
// when the query runs.
Result<ReturnItem, std::string> lower_percentile_call(const AggregateFunction& fn,
                                                      std::span<const ql::analyzer::ExprE> args, bool distinct,
                                                      const std::optional<std::string>& alias,
                                                      const ProjectionScope& scope);

}  // namespace nuxo::core
