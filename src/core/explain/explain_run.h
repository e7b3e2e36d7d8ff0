#pragma once
// Running a script as EXPLAIN (or EXPLAIN ANALYZE) and reading its tables
// back into a trace. The explained statements run inside savepoints that are
// rolled back: none of their writes remain.

#include <string>
#include <string_view>

#include "core/database/transaction.h"
#include "core/explain/explain_trace.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The text to run: `query` unchanged when, after its leading white space, it
// begins with EXPLAIN (any case); otherwise "EXPLAIN {query}", or with
// `analyze` "EXPLAIN ANALYZE {query}".
std::string explain_cypher_text(std::string_view query, bool analyze);

// Runs the script with no parameters to its end and builds the trace; the
// first failure, of the run or of reading a table, is returned instead.
Result<ExplainTrace, std::string> explain_run(Database& db, std::string_view query, bool analyze);
// The same inside a host transaction, which stays active.
Result<ExplainTrace, std::string> explain_run_in_transaction(const TransactionRef& tx, std::string_view query,
                                                             bool analyze);

}  // namespace nuxo::core
