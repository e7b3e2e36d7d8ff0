#pragma once
// The kinds arithmetic takes: numbers, strings and lists joined by +, and
// temporal values moved by durations. An operand whose certain kind no
// partner takes, or two operands whose certain kinds never go together, are
// refused where they are written.

#include "ql/analyzer/expression.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/syntax/expression.h"

namespace nuxo::ql::analyzer {

// Records InvalidArgumentKind for `lhs op rhs` (op not Neg) when its kinds
// certainly do not fit; `rhs` is the operand blamed when only the pair is
// wrong.
void refuse_arithmetic_operands(AnalysisContext& context, ArithmeticOp op, const ExpressionAnalysis& lhs,
                                const syntax::Expression& parsed_lhs, const ExpressionAnalysis& rhs,
                                const syntax::Expression& parsed_rhs);

// The same for -operand.
void refuse_negated_operand(AnalysisContext& context, const ExpressionAnalysis& operand,
                            const syntax::Expression& parsed);

}  // namespace nuxo::ql::analyzer
