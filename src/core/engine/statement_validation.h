#pragma once
// The check every compiled statement passes before it runs, and again once
// its query parameters are substituted as literals: an operand of WHERE,
// AND, OR, XOR or NOT that is known not to be boolean (a number, a text, a
// list, a map, arithmetic ...) is refused. Operands whose value is known only
// when the statement runs (variables, parameters, calls, comparisons) pass.
// A pattern comprehension anywhere but as the argument of size() is
// refused. The analyzer refuses the same operands of the written text, at
// their place in the script; what is left here is what only the substituted
// parameters and the compiled form show.

#include "core/errors.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

// The first refused operand in clause and visiting order decides the
// message: "InvalidArgumentType: {word} expects boolean operands, got {operand}".
[[nodiscard]] Status<QueryError> validate_compiled_statement(const ql::analyzer::AnalyzedStatement& statement);

}  // namespace nuxo::core
