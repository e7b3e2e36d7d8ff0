#pragma once
// The whole-batch import of nodes and relationships from bound rows:
//   UNWIND rows AS r MERGE (a:L {k: r.x}) [SET a.p = ...] MERGE (b:M {k: r.y})
//     MERGE (a)-[:T]->(b) ...
// Each node MERGE leaves every row's nodes in an endpoint table; each
// relationship MERGE then creates, set-wise, one relationship per pair that
// has none of the type, ranked by the first row that asks for it.

#include <optional>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

Result<std::optional<StatementPlan>, std::string> bulk_import_edges(Database& db,
                                                                     std::span<const ql::analyzer::Clause> clauses,
                                                                     const BoundRowPrefix& prefix);

}  // namespace nuxo::core
