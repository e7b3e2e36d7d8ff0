#pragma once
// Aggregate calls of a read segment: COUNT and AVG as SQLite's aggregates,
// sum, min, max, collect and the percentiles as the engine's (checked
// integer sums, Cypher order). Node and
// relationship arguments of collect() become entity objects (NULL for an
// unmatched entity), also inside COALESCE and CASE.

#include <string>
#include <string_view>

#include "core/backends/default/sql/read_expr_scope.h"
#include "core/engine/ir/return_item.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The SQL name of an aggregate kind ("COUNT", "nuxo_cypher_collect", ...).
std::string_view agg_sql_name(AggKind kind);

// The call over an already written argument; `percentile` is the written
// percentile of the two percentile kinds. A DISTINCT or missing percentile is
// an internal error: the lowering refuses both first.
[[nodiscard]] Result<std::string, QueryError> agg_call_text(const AggItem& agg, std::string_view arg,
                                                           const std::string* percentile);

// The whole call of an aggregate of a read segment.
[[nodiscard]] Result<std::string, QueryError> agg_call_sql(const AggItem& agg, const ReadExprScope& scope);

// An expression argument of an aggregate of `kind`.
[[nodiscard]] Result<std::string, QueryError> agg_arg_sql(const IRExprT& expr, AggKind kind,
                                                         const ReadExprScope& scope);

// The alias under which a read emitter joins the property row of the
// aggregate with output alias `alias`: gf_alias("agg_", alias), so that
// distinct aliases never share a join.
std::string agg_alias(std::string_view alias);

}  // namespace nuxo::core
