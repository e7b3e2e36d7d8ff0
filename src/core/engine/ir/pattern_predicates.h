#pragma once
// Existence tests in a WHERE: pattern predicates, EXISTS { pattern WHERE
// ... }, EXISTS { query }, and the pattern of a pattern comprehension. Each
// element whose variable names a node or relationship of the enclosing
// query carries a correlation to it; other variables are local.

#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/where_builder.h"
#include "ql/analyzer/analyzed_statement.h"

namespace nuxo::core {

// ExistsPattern without an inner WHERE; `vars` holds the correlated aliases.
Result<LeafFilter, QueryError> lower_pattern_predicate_sym(const std::vector<ql::analyzer::PatternElement>& elements,
                                                           VarClassifier classify);

// ExistsPattern for the pattern form (its WHERE lowered inside the pattern's
// scope), ExistsSubquery for a whole query.
Result<IRFilterT, QueryError> lower_existential_subquery(const ql::analyzer::ExistentialSubquery& subquery,
                                                         VarClassifier classify);

Result<IRExistsPatternT, QueryError> lower_match_pattern_predicate(const ql::analyzer::PatternComprehension& comp,
                                                                   VarClassifier classify);

// One correlation per name that the clauses read and that the classifier
// knows as a node or relationship variable, in name order.
std::vector<IRPatternCorrelationT> collect_clause_correlations(const std::vector<ql::analyzer::Clause>& clauses,
                                                               VarClassifier classify);

}  // namespace nuxo::core
