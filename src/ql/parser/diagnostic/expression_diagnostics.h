#pragma once
// The expression level of the diagnostic parser: three recursive rules that
// explain an expression the compliant grammar rejects. Each is tried on a
// stretch (a projection item, a list element, a map value, ...); a stretch
// the compliant rule accepts to its end yields none. Deep nesting runs on
// fresh stack segments, as in the compliant grammar, and lists, maps, CASE
// and patterns enter their levels of nesting (nesting.h) as there.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// Operator diagnoses (NOT without operand, mistyped and misspelt
// operators), else DiagnosticAtom. May explain only a leading part of the
// input; may fail.
std::optional<DiagnosticResult> diagnostic_expression(Parser& p);

// DiagnosticExpression, else COUNT without "*", a malformed quantified
// filter, or the whole input as one Malformed Expression. Fails only on an
// empty input.
std::optional<DiagnosticResult> lenient_expression(Parser& p);

// Map and list literals, CASE keywords and "(a)--(b)" patterns.
std::optional<DiagnosticResult> diagnostic_atom(Parser& p);

// COUNT and whatever follows it, which is not "*".
std::optional<DiagnosticResult> count_star_diagnosis(Parser& p);

}  // namespace nuxo::ql::parser
