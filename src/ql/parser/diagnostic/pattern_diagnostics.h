#pragma once
// Graph patterns the compliant grammar rejects (the pattern of MATCH and
// CREATE): a comma-separated list of pattern parts, each an optional path
// variable and a chain of node patterns joined by relationships. A broken
// relationship is reported as malformed and the chain goes on after it.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// PatternElementDiagnosis: a parenthesised pattern element, or a node
// pattern followed by relationships, each continued by a node pattern.
std::optional<DiagnosticResult> pattern_element_diagnosis(Parser& p);

// The part rule of a clause's pattern part: the pattern list over the rest
// of the input, the records naming GraphMatchPattern; `preceding` is the
// element before the pattern (the clause keyword).
std::optional<DiagnosticResult> diagnostic_pattern(Parser& p, const ElementDescription& preceding);

}  // namespace nuxo::ql::parser
