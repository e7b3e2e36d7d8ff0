#pragma once
// The MERGE chain: a statement made only of node MERGEs keyed by one literal
// property (each with the SET clauses that follow it on its variable) and
// relationship MERGEs between nodes merged earlier in the statement, e.g.
//   MERGE (a:L {k: 1}) MERGE (b:L {k: 2}) MERGE (a)-[:R]->(b)
// runs as one callback in one write transaction. Node lookups read the
// label's groups when they run, so a node merged earlier in the chain is
// found by a later MERGE of the same key.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// None when some clause does not qualify; else BeginImmediate, the chain's
// Callback and Commit. A qualifying statement first passes the schema guard
// (as a "write query"); then the labels, keys and types it writes are
// ensured in the dictionaries.
// Errors come as the message text of the statement.
[[nodiscard]] Result<std::optional<std::vector<Op>>, std::string> merge_chain_plan(
    Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
