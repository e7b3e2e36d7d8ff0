#pragma once
// Parameters of a compiled statement are replaced by literal expressions of
// their values right before the statement is planned: the SQL carries them
// as constants and no statement binds SQL parameters. Substitution works on
// the run's own copy of a statement, so a cached script keeps its parameter
// references and serves runs with other values.

#include <string>
#include <vector>

#include "core/query_params.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

// Every parameter reference of the statement, in source order; stops at the
// first error ("missing query parameter ${name}", a validation message, or
// the pattern-property messages). Commands without expressions are left as
// they are.
[[nodiscard]] Status<std::string> substitute_query_params(ql::analyzer::AnalyzedStatement& statement,
                                                          const QueryParams& params);
[[nodiscard]] Status<std::string> substitute_params_in_clauses(std::vector<ql::analyzer::Clause>& clauses,
                                                               const QueryParams& params);
[[nodiscard]] Status<std::string> substitute_params_in_expr(ql::analyzer::ExprE& expr, const QueryParams& params);
// A property map that is the single parameter marker `(n $props)` becomes
// the entries of the parameter's map; any other map has its values
// substituted.
[[nodiscard]] Status<std::string> substitute_pattern_properties(std::vector<ql::analyzer::MapEntry>& map,
                                                                const QueryParams& params);

// The literal expression of a value: scalars and homogeneous lists as
// constants, other lists, maps and row batches as list and map expressions.
[[nodiscard]] Result<ql::analyzer::ExprE, std::string> query_param_to_literal(const QueryParamValue& value);

}  // namespace nuxo::core
