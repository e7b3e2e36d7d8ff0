#pragma once
// The query level of the diagnostic parser. A rejected query is cut at every
// UNION outside brackets; a part that is a well-formed single query stays
// silent, the clauses of the others are collected and their order checked,
// and where clauses cannot even be collected the rest of the part is cut
// into clause chunks at every clause word outside brackets, each explained on
// its own.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// QueryDiagnostics: the whole input is one query. Fails when a part cannot
// be explained.
std::optional<DiagnosticResult> query_diagnostics(Parser& p);

// One part between UNIONs, the whole input.
std::optional<DiagnosticResult> query_part_diagnostics(Parser& p);

// DiagnosticQuery: none for a query the compliant grammar accepts, else
// QueryDiagnostics, else a well-formed standalone CALL (none).
std::optional<DiagnosticResult> diagnostic_query(Parser& p);

}  // namespace nuxo::ql::parser
