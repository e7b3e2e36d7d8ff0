#pragma once
// CALL of the four index query procedures, the only procedures a query may
// call: db.index.fulltext.queryNodes / queryRelationships (index name, query
// text, optional {limit: n}) and db.index.vector.queryNodes /
// queryRelationships (index name, k, query vector). Anything else is not
// supported. The entity and its score are yielded under their column names
// ("node" or "relationship", and "score") or the YIELD aliases.

#include <span>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/clause.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/name.h"
#include "ql/syntax/reading_clause.h"

namespace nuxo::ql::analyzer {

// `yield` is null without YIELD and for YIELD *. The result is a
// FulltextQueryNodes or VectorQueryNodes clause.
[[nodiscard]] AnalysisResult<Clause> analyze_procedure_call(AnalysisContext& context,
                                                            const syntax::FunctionName& name,
                                                            std::span<const syntax::Expression> arguments,
                                                            const syntax::YieldItems* yield);

}  // namespace nuxo::ql::analyzer
