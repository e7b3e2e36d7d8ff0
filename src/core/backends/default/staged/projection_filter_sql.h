#pragma once
// The WHERE of a staged WITH (or a RETURN's filter) as an SQL condition that
// holds exactly when the Cypher predicate is true: NULL and false both drop
// the row. Comparisons use the engine's Cypher comparisons; the plain SQL
// operators only where both sides are known numbers. Names resolve through
// the caller's alias map (projected or grouped aliases) before the binds row.

#include <string>

#include "core/backends/default/staged/aliased_names.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/staged_projection.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// `numeric` lists aliases whose values are known numbers; null for none.
[[nodiscard]] Result<std::string, QueryError> where_expr_sql(const AliasedNames& names, const NameSet* numeric,
                                                             const IRExprT& expr);
[[nodiscard]] Result<std::string, QueryError> filter_pred_sql(const AliasedNames& names, const NameSet* numeric,
                                                              const IRFilterT& filter);
// Either form; empty for no filter.
[[nodiscard]] Result<std::string, QueryError> projection_filter_sql(const AliasedNames& names, const NameSet* numeric,
                                                                    const ProjectionFilter& filter);

// A number for certain: toInteger(), toFloat(), a vector similarity, a
// numeric constant, or a variable named in `numeric`.
bool is_numeric_expr(const IRExprT& expr, const NameSet* numeric);

// Whether every name the filter reads is one of `aliases`.
bool filter_uses_only_aliases(const ProjectionFilter& filter, const NameSet& aliases);

}  // namespace nuxo::core
