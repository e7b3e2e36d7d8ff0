#pragma once
// MapLiteralDiagnosis: a map literal the compliant grammar rejects, explained
// entry by entry: a missing or malformed key, a missing value, separators in
// the wrong place, and whatever the value rule finds in each value.

#include <cstddef>
#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// A "{" group at the cursor; `value` explains each entry's value. A map the
// compliant grammar accepts yields none (whatever follows it). A map as an
// expression is a level of nesting costing `level_cost` (nesting.h); the
// properties of a pattern are none.
std::optional<DiagnosticResult> map_literal_diagnosis(Parser& p, DiagnosticRule value,
                                                      std::optional<std::size_t> level_cost = std::nullopt);

// One entry, the whole input: key, ":" and value.
std::optional<DiagnosticResult> map_entry_diagnosis(Parser& p, DiagnosticRule value);

}  // namespace nuxo::ql::parser
