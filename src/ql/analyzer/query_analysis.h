#pragma once
// A query into its flat Clause list: the parts in source order, each its
// reading clauses, its updating clauses, then its WITH (with the WITH's
// WHERE) or, for the last part, its RETURN. One scope serves the whole
// query and is never narrowed.

#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/clause.h"
#include "ql/syntax/query.h"

namespace nuxo::ql::analyzer {

// A query without UNION parts; one with UNION parts (inside EXPLAIN or an
// EXISTS body) is not supported.
[[nodiscard]] AnalysisResult<std::vector<Clause>> analyze_query(AnalysisContext& context,
                                                                const syntax::RegularQuery& query);

[[nodiscard]] AnalysisResult<std::vector<Clause>> analyze_single_query(AnalysisContext& context,
                                                                       const syntax::SingleQuery& query);

// CALL alone: the procedure clause, then RETURN of its two outputs. A CALL
// written without an argument list is not supported.
[[nodiscard]] AnalysisResult<std::vector<Clause>> analyze_standalone_call(AnalysisContext& context,
                                                                          const syntax::StandaloneCall& call);

}  // namespace nuxo::ql::analyzer
