#pragma once
// The kind of an arithmetic operation, folding the value when both operands
// are known constants. Integer and Real never mix, except in a ^ b, which is
// a Real for every pair of numbers. Integer folding records
// the error-class findings (division or modulo by zero, overflow) and leaves
// the value unknown; Real folding records warnings and keeps the value.

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/expression_analysis.h"

namespace nuxo::ql::analyzer {

// REQUIRES: `op` takes two operands. `operation` locates the findings.
InferredType analyze_arithmetic(AnalysisContext& context, ArithmeticOp op, const ExpressionAnalysis& lhs,
                                const ExpressionAnalysis& rhs, const ExpressionContext& operation);

// The kind of -x, with the negated value when x is a known number. The
// negation of the smallest integer does not exist: it records
// IntegerNumericOverflow and leaves the value unknown.
InferredType analyze_negation(AnalysisContext& context, const ExpressionAnalysis& operand,
                              const ExpressionContext& operation);

}  // namespace nuxo::ql::analyzer
