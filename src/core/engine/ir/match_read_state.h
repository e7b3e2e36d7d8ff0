#pragma once
// The read-only entry of a merged MATCH with the block's WITH or RETURN: the
// pattern lowered to its read shape, then the projection over the variables
// the MATCH binds.

#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/read_shape.h"
#include "core/engine/ir/staged_projection.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

struct MatchReadState {
  StagedProjection projection;  // empty without a WITH or RETURN
  // The read shape without its node and relationship name maps, which serve
  // only the projection's lowering.
  ReadShape match;
};

// `projection` is the block's WITH or RETURN; any other clause, or none,
// gives the empty projection.
Result<MatchReadState, QueryError> lower_match_patterns(const FunctionRegistry& registry,
                                                        const std::vector<ql::analyzer::Pattern>& patterns,
                                                        const std::optional<ql::analyzer::ExprE>& where,
                                                        const ql::analyzer::Clause* projection);
Result<MatchReadState, QueryError> lower_match_patterns(const FunctionRegistry& registry,
                                                        const std::vector<ql::analyzer::Pattern>& patterns,
                                                        const std::optional<ql::analyzer::ExprE>& where,
                                                        const std::optional<ql::analyzer::Clause>& projection);

// lower_match_patterns, or the empty read state on any failure.
MatchReadState lower_match_clause(const FunctionRegistry& registry, const std::vector<ql::analyzer::Pattern>& patterns,
                                  const std::optional<ql::analyzer::ExprE>& where,
                                  const std::optional<ql::analyzer::Clause>& projection);

// Refuses an expression that reads a variable where no MATCH, OPTIONAL MATCH
// or UNWIND binds one; `context` names the expression in the message.
Status<QueryError> require_variable_free(const IRExprT& expr, std::string_view context);

}  // namespace nuxo::core
