#pragma once
// The atoms that hold other expressions, patterns or queries: CASE,
// COUNT(*), function calls, list and pattern comprehensions, quantifiers,
// pattern predicates and EXISTS subqueries. COUNT(*) becomes a call of COUNT
// with the argument `*`; ALL, ANY, NONE and SINGLE become calls of
// __nuxo_all, __nuxo_any and __nuxo_single over a list of predicate values.
// Function names are not checked: every call has kind Dyn.

#include "ql/analyzer/expression_analysis.h"
#include "ql/syntax/atom.h"

namespace nuxo::ql::analyzer {

// `span` is the atom's.
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_case(AnalysisContext& context,
                                                              const syntax::CaseExpression& expression,
                                                              TokenRange span);
[[nodiscard]] ExpressionAnalysis analyze_count_star(AnalysisContext& context, TokenRange span);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_function_invocation(
    AnalysisContext& context, const syntax::FunctionInvocation& invocation, TokenRange span);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_list_comprehension(
    AnalysisContext& context, const syntax::ListComprehension& comprehension, TokenRange span);
// [x IN list], which the grammar reads as a list literal of one IN test
// whose left side is a bare variable, is the comprehension without WHERE and
// projection (the list itself): that IN test, or nothing for any other list
// literal ([(x IN list)] stays a list of one boolean).
[[nodiscard]] const syntax::InfixOperation* identity_comprehension(const syntax::ListLiteral& list);
// REQUIRES: `test` is the answer of identity_comprehension.
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_identity_comprehension(AnalysisContext& context,
                                                                                const syntax::InfixOperation& test,
                                                                                TokenRange span);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_quantifier(AnalysisContext& context,
                                                                    const syntax::Quantifier& quantifier,
                                                                    TokenRange span);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_pattern_predicate(
    AnalysisContext& context, const syntax::RelationshipsPattern& pattern, TokenRange span);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_pattern_comprehension(
    AnalysisContext& context, const syntax::PatternComprehension& comprehension, TokenRange span);
[[nodiscard]] AnalysisResult<ExpressionAnalysis> analyze_existential_subquery(
    AnalysisContext& context, const syntax::ExistentialSubquery& subquery, TokenRange span);

}  // namespace nuxo::ql::analyzer
