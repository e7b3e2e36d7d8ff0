#pragma once
// The operands of WHERE, AND, OR, XOR and NOT must be booleans (or null). An
// operand whose value is certain not to be one (a number, a text, a list, a
// map, arithmetic, a comprehension) is refused before anything runs, at the
// operand; operands known only when the statement runs (variables,
// parameters, calls, comparisons) pass.

#include <string_view>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/expression.h"
#include "ql/syntax/expression.h"

namespace nuxo::ql::analyzer {

// Whether `operand` certainly is not a boolean or null.
bool certainly_not_boolean(const ExprE& operand);

// Records "InvalidArgumentType: {word} expects boolean operands, got
// {operand}" at `parsed` when `operand` (its analysis) certainly is not a
// boolean or null. True when recorded.
bool refuse_non_boolean_operand(AnalysisContext& context, std::string_view word, const ExprE& operand,
                                const syntax::Expression& parsed);

}  // namespace nuxo::ql::analyzer
