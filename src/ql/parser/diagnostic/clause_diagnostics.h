#pragma once
// Clauses of a query part the compliant grammar rejects: the well-formed
// clause test with its kind (ClauseItem), the words that start a clause, and
// the rule that explains one clause chunk by the rule of its first keyword.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/diagnostic/order_checks.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// One well-formed clause at the cursor (compliant rules in check mode).
std::optional<ClauseItem> clause_item(Parser& p);

// OPTIONAL MATCH, DETACH DELETE, or one of the twelve clause words.
bool clause_start(Parser& p);

// ON CREATE SET / ON MATCH SET (a MERGE action does not end its clause),
// else one skip element that is not a clause word.
bool clause_body_element(Parser& p);

// One clause chunk, the whole input: none for a well-formed clause; for a
// well-formed clause followed by a word it cannot take, that word's report
// ("Did you mean" for a word close to one that may follow); else the records
// of the rule of its first keyword, or "Did you mean" for a word close to a
// clause word. Fails when nothing explains the chunk.
std::optional<DiagnosticResult> clause_chunk_diagnostics(Parser& p);

}  // namespace nuxo::ql::parser
