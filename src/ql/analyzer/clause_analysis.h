#pragma once
// Reading and updating clauses of a query part into analysed Clauses. SET
// and REMOVE items become GeneralOpE items (Assign, PlusAssign, AddLabels,
// RemoveLabels); a property target a.k1.k2 is the analysed base wrapped once
// per key in PropertyAccess with the key as a string literal.

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/clause.h"
#include "ql/syntax/reading_clause.h"
#include "ql/syntax/updating_clause.h"

namespace nuxo::ql::analyzer {

// The WHERE condition of MATCH or WITH: a boolean or null, never a graph
// entity.
[[nodiscard]] AnalysisResult<ExprE> analyze_where(AnalysisContext& context, const syntax::Expression& condition);

// MATCH, OPTIONAL MATCH, UNWIND or an in-query CALL.
[[nodiscard]] AnalysisResult<Clause> analyze_reading_clause(AnalysisContext& context,
                                                            const syntax::ReadingClause& clause);

// CREATE, MERGE, SET, REMOVE, DELETE or DETACH DELETE.
[[nodiscard]] AnalysisResult<Clause> analyze_updating_clause(AnalysisContext& context,
                                                             const syntax::UpdatingClause& clause);

}  // namespace nuxo::ql::analyzer
