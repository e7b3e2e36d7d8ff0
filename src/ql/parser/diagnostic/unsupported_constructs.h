#pragma once
// Constructs that Nuxo does not take, found in a statement the compliant
// grammar rejects: features of other Cypher implementations (=~, COUNT { },
// label expressions, CALL { }, shortestPath, SHOW INDEXES, PROFILE, USING
// hints, map projections, reduce) and forms of other query languages
// (BETWEEN, LIKE, OFFSET, IN ( ... ), [x FOR x IN ...], ||). Each is
// answered by what it is, at its place, and by what to write instead where
// there is something: the grammar alone would report the place where it
// stopped expecting something else, as if the user had mistyped.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// The first such construct from the cursor to the end of the input, as one
// NotSupported record; the input is then used up. Nothing, with the cursor
// unmoved, when there is none.
std::optional<DiagnosticResult> unsupported_construct(Parser& p);

}  // namespace nuxo::ql::parser
