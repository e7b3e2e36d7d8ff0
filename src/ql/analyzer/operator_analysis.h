#pragma once
// Kind rules, constant folding and rewriting of the operator forms: infix
// operators (comparisons first tried as a chain such as a < b <= c), prefix
// operators, null tests, index, slice and property lookup, label tests.
// Called by analyze_expression, which they call back for the operands.

#include "ql/analyzer/expression_analysis.h"
#include "ql/syntax/expression.h"

namespace nuxo::ql::analyzer {

[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_infix_operation(AnalysisContext& context,
                                                                         const syntax::InfixOperation& operation);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_prefix_operation(AnalysisContext& context,
                                                                          const syntax::PrefixOperation& operation);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_null_test(AnalysisContext& context,
                                                                   const syntax::NullTest& test);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_postfix_operation(AnalysisContext& context,
                                                                           const syntax::Accessor& accessor);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_label_test(AnalysisContext& context,
                                                                    const syntax::LabelTest& test);

}  // namespace nuxo::ql::analyzer
