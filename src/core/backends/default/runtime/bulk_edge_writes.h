#pragma once
// Relationship writes over bound rows between two MATCHed endpoints:
//   UNWIND rows AS r MATCH (a:L {k: r.x}), (b:L {k: r.y})
//     CREATE (a)-[e:T {p: r.f}]->(b) [SET e.q = value ...]
//   UNWIND rows AS r MATCH (a:L {k: r.x})-[e:T]->(b:L {k: r.y})
//     SET e.q = value [...]
// Endpoints are found by a key or, through WHERE id(a) = r.x, by id. Each
// row pairs every node its first endpoint finds with every node of its
// second; new relationships take one id range in row order.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// A relationship write between two endpoint items, source first.
struct BulkEdgeShape {
  KeyEndpointItem source;
  KeyEndpointItem target;
  DirectedEdgePattern edge;
  std::vector<BoundSetItem> merge_keys;  // the MERGE pattern's map
  std::vector<BoundSetItem> items;       // map entries (CREATE) and SET items
  std::vector<BoundSetItem> on_items;    // a MERGE's ON CREATE and ON MATCH items (values read, keys written)
  // Further MATCHed nodes the write does not read: a row that finds none of
  // one of them never writes (only for writes that rows repeating would not
  // change).
  std::vector<KeyEndpointItem> filters;
};

// Endpoints in source/target order; none unless the pattern joins the pair.
std::optional<BulkEdgeShape> bulk_edge_shape(const EndpointPair& pair, DirectedEdgePattern edge);

// What a batch is built from once the ids are known.
struct BulkEdgeIds {
  std::int64_t type_id = 0;
  NodeKeyLookup source;
  NodeKeyLookup target;
  NameIdMap key_ids;  // every key of merge_keys and items
};

// Binds the rows read, resolves both endpoints (never creating an id), the
// type and the written keys (both ensured), and gives the plan of `batch`
// between the bind op and Commit, the rows the filters drop gone before it;
// when no node can match, the rows are bound and nothing is written.
Result<std::optional<StatementPlan>, std::string> bulk_edge_plan(Database& db, const BulkEdgeShape& shape,
                                                                 const BoundRowPrefix& prefix,
                                                                 const std::function<Op(const BulkEdgeIds&)>& batch);

Result<std::optional<StatementPlan>, std::string> bulk_edge_create_plan(Database& db,
                                                                         std::span<const ql::analyzer::Clause> clauses,
                                                                         const BoundRowPrefix& prefix);

// MATCH (a ...)-[e:T]->(b ...) SET e.k = value: every relationship of the
// type between a row's endpoints takes the row's values, the last row
// reaching a relationship winning.
Result<std::optional<StatementPlan>, std::string> bulk_edge_match_set_plan(
    Database& db, std::span<const ql::analyzer::Clause> clauses, const BoundRowPrefix& prefix);

}  // namespace nuxo::core
