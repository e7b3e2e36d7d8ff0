#pragma once
// Relationship writes over bound rows between two MATCHed endpoints:
//   UNWIND rows AS r MATCH (a:L {k: r.x}), (b:L {k: r.y})
//     CREATE (a)-[e:T {p: r.f}]->(b) [SET e.q = value ...]
//   ... MERGE (a)-[e:T]->(b) SET e.q = value [...]
// Each row pairs every node its first endpoint finds with every node of its
// second; new relationships take one id range in row order.

#include <optional>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

Result<std::optional<StatementPlan>, std::string> bulk_edge_create_plan(Database& db,
                                                                         std::span<const ql::analyzer::Clause> clauses,
                                                                         const BoundRowPrefix& prefix);

// The MERGE form: a pair that has a relationship of the type keeps it (all of
// them), one that has none gets one, made for the first row of the pair;
// the SET then reads the last row that reaches each relationship.
Result<std::optional<StatementPlan>, std::string> bound_rows_write_plan(Database& db,
                                                                         std::span<const ql::analyzer::Clause> clauses,
                                                                         const BoundRowPrefix& prefix);

}  // namespace nuxo::core
