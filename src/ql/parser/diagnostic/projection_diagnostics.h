#pragma once
// The body of a WITH or RETURN clause the compliant grammar rejects: cut at
// ORDER, SKIP and LIMIT into items and tail, the items at "," and each item
// at AS; every stretch is explained on its own, and a stretch nothing
// explains becomes one Malformed record, so reading goes on after it.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// The whole input is the body (the tokens after WITH or RETURN).
std::optional<DiagnosticResult> projection_diagnostics(Parser& p);

}  // namespace nuxo::ql::parser
