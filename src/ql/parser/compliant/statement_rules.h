#pragma once
// The top of the compliant grammar: a script is statements separated by ";",
// and a statement is a command, a query, EXPLAIN [ANALYZE] query, PRAGMA
// name [argument] or ANALYZE. EXPLAIN, ANALYZE and PRAGMA are identifiers
// read by their upper-cased text, so they stay usable as names.

#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/syntax/statement.h"

namespace nuxo::ql::parser {

// Command (labelled Command), query (labelled Query), EXPLAIN (labelled
// Explain), PRAGMA (labelled Pragma) or ANALYZE, tried in this order.
// Unlabelled itself: the script labels each statement Statement.
template <ParseMode M>
Parsed<M, syntax::Statement> statement(Parser& p);

// [statement { ";" statement }] [";"], then the end of the input. A
// statement that fails after a ";" ends the list before that ";", so two
// ";" in a row and a ";" before the first statement fail the script.
template <ParseMode M>
Parsed<M, syntax::Script> script(Parser& p);

}  // namespace nuxo::ql::parser
