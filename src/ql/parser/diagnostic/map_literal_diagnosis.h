#pragma once
// MapLiteralDiagnosis: a map literal the compliant grammar rejects, explained
// entry by entry: a missing or malformed key, a missing value, separators in
// the wrong place, and whatever the value rule finds in each value.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// A "{" group at the cursor; `value` explains each entry's value. A map the
// compliant grammar accepts yields none (whatever follows it).
std::optional<DiagnosticResult> map_literal_diagnosis(Parser& p, DiagnosticRule value);

// One entry, the whole input: key, ":" and value.
std::optional<DiagnosticResult> map_entry_diagnosis(Parser& p, DiagnosticRule value);

}  // namespace nuxo::ql::parser
