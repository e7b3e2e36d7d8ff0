#pragma once
// A RETURN without MATCH: a projection of constants, parameters (substituted
// as constants), operators, functions, list comprehensions and aggregates,
// computed by one SELECT without FROM.

#include <string>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/sql/bound_constants.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The item checks, in output order: graph items and graph aggregate
// arguments are refused, expressions must not reference variables, and a
// percentile must not be DISTINCT and needs its percentile argument.
[[nodiscard]] Status<QueryError> check_return_only_projection(const ReadSegment& projection);

// The SELECT of a checked projection (the projection part of `projection`:
// items, DISTINCT, aggregation, ORDER BY, SKIP and LIMIT). With `constants`,
// a long constant list of an item is bound there instead of written.
[[nodiscard]] Result<std::string, QueryError> return_only_select_sql(const ReadSegment& projection,
                                                                     BoundConstants* constants = nullptr);

// BeginDeferred, YieldSelect of the SELECT with the items' column kinds and
// their long constant lists bound, Commit.
[[nodiscard]] Result<StatementPlan, QueryError> return_only_plan(const ReadSegment& projection);

// The whole road of a RETURN without MATCH: SKIP and LIMIT, the items
// lowered with nothing in scope, the checks, the plan.
[[nodiscard]] Result<StatementPlan, QueryError> lower_return_without_match(Database& db,
                                                                           const ql::analyzer::Return& clause);

}  // namespace nuxo::core
