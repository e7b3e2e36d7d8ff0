#pragma once
// NodePatternDiagnosis: a node pattern "( ... )" the compliant grammar
// rejects, its inside read as elements (variable, labels, properties) in any
// order and number, then checked: an element given twice, an element before
// one it should follow, and tokens that are no element after the last one.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// A "(" group at the cursor; `value` explains the values of a property map.
std::optional<DiagnosticResult> node_pattern_diagnosis(Parser& p, DiagnosticRule value);

// The inside of the parentheses, the whole input.
std::optional<DiagnosticResult> node_body(Parser& p, DiagnosticRule value);

}  // namespace nuxo::ql::parser
