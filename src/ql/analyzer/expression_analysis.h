#pragma once
// What analysing one parsed expression yields, all at once: its inferred
// kind, the construct it came from (to locate findings about it) and the
// analysed expression; and the entry points of expression analysis.
//
// The analysis recurses over the parsed tree, one guarded frame per level
// (ql/support/stack_guard.h), so the deepest expressions the parser accepts
// analyse on a small thread stack.

#include <span>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/expression_context.h"
#include "ql/analyzer/inferred_type.h"
#include "ql/syntax/atom.h"
#include "ql/syntax/expression.h"

namespace nuxo::ql::analyzer {

struct ExpressionAnalysis {
  InferredType kind;
  ExpressionContext context;
  ExprE expr;
};

// Kind, context and expression of `expression`. Semantic errors go into the
// context; the first AnalysisError of any sub-expression ends the analysis.
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_expression(AnalysisContext& context,
                                                                    const syntax::Expression& expression);

// The same analysis, keeping the expression only.
[[nodiscard]] AnalysisResult<ExprE> analyze_expression_to_tree(AnalysisContext& context,
                                                               const syntax::Expression& expression);

// Each expression in order; the first AnalysisError ends the list.
[[nodiscard]] AnalysisResult<std::vector<ExpressionAnalysis>> analyze_expressions(
    AnalysisContext& context, std::span<const syntax::Expression> expressions);
[[nodiscard]] AnalysisResult<std::vector<ExprE>> analyze_expression_trees(
    AnalysisContext& context, std::span<const syntax::Expression> expressions);

// An atom on its own: the base of a SET or REMOVE property target.
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_atom(AnalysisContext& context, const syntax::Atom& atom);

// A map literal's entries in written order, repeated keys kept and recorded
// as DuplicateMapKey: map atoms and the property maps of patterns.
[[nodiscard]] AnalysisResult<std::vector<MapEntry>> analyze_map_entries(AnalysisContext& context,
                                                                        const syntax::MapLiteral& map);

}  // namespace nuxo::ql::analyzer
