#pragma once
// The whole-batch import of nodes and relationships from bound rows:
//   UNWIND rows AS r MERGE (a:L {k: r.x}) [ON CREATE SET ...] [ON MATCH SET ...]
//     [SET a.p = ...] MERGE (b:M {k: r.y}) ... MERGE (a)-[:T]->(b) ...
// or several node MERGEs alone. Each node MERGE leaves every row's nodes in an
// endpoint table; each relationship MERGE then creates, set-wise, one
// relationship per pair that has none of the type, ranked by the first row
// that asks for it; with ON CREATE / ON MATCH items it runs the relationship
// MERGE batch (bulk_edge_merge_set.h) over the endpoint tables. A node MERGE,
// and a relationship MERGE, with ON MATCH items runs once per row and node of
// the MERGEs before it (bound_row_repeats.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// One relationship of type `type_id` per distinct (source node, target node)
// pair of the rows that `source` and `target` (endpoint tables of
// __bind_rowid, node_id, label_group_id) find, unless the pair already has
// one of the type; inserted in the order of each pair's first row and counted.
std::string bulk_edge_merge_pairs_sql(std::int64_t type_id, const std::string& source, const std::string& target);

Result<std::optional<StatementPlan>, std::string> bulk_import_edges(Database& db,
                                                                     std::span<const ql::analyzer::Clause> clauses,
                                                                     const BoundRowPrefix& prefix);

// A node MERGE joined to a MATCHed node over bound rows:
//   UNWIND rows AS r MATCH (a:L {k: r.x}) MERGE (m:M {k: r.y})
//     [ON CREATE SET ...] [ON MATCH SET ...] [SET m.p = ...]
//     [MERGE (a)-[e:T]->(m) [ON CREATE SET ...] [ON MATCH SET ...] [SET e.q = ...]]
//     (or CREATE, either direction)
// Only rows that MATCH a node merge theirs, once per MATCHed node when the
// MERGE has ON MATCH items; the relationship MERGE creates one relationship
// per new (source, target) pair, ranked by its first row, and its SET items
// reach every row's relationships; the CREATE makes one per row and pair of
// nodes.
Result<std::optional<StatementPlan>, std::string> bulk_node_merge_with_edge_plan(
    Database& db, std::span<const ql::analyzer::Clause> clauses, const BoundRowPrefix& prefix);

}  // namespace nuxo::core
