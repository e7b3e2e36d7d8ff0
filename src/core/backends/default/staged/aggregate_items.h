#pragma once
// The aggregates of a staged RETURN or WITH as SQL aggregate calls over the
// binds row `b`, ready for a GROUP BY select list: COUNT as SQLite's, the
// others as the engine's Cypher aggregates, read by the read road too.
// Nodes and relationships count by id and are collected as whole values.

#include <string>
#include <vector>

#include "core/backends/default/staged/aliased_names.h"
#include "core/backends/default/staged/projection_scope.h"
#include "core/engine/ir/return_item.h"

namespace nuxo::core {

// The two clauses refuse a few arguments differently (a RETURN takes `*`
// only in count() and type(r) only in count(); a WITH aggregates both).
enum class AggregateClause : std::uint8_t { Return, With };

[[nodiscard]] Result<std::string, QueryError> staged_aggregate_sql(const BindsProjection& scope, const AggItem& agg,
                                                                   AggregateClause clause);

// Alias -> aggregate SQL of every Agg item in order (a later alias replaces
// an earlier one); the first failing item ends the walk.
[[nodiscard]] Result<ExprAliasMap, QueryError> aggregate_sql_by_alias(const BindsProjection& scope,
                                                                      const std::vector<ReturnItem>& items,
                                                                      AggregateClause clause);

// Whether a PreAgg expression reads an aggregate alias ("__agg_..."), as
// the lowering names the aggregates it takes out of larger items.
bool expr_references_agg_alias(const IRExprT& expr);

}  // namespace nuxo::core
