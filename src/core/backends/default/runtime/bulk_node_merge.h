#pragma once
// Bulk node MERGE over bound rows: UNWIND rows AS r MERGE (n:L {k: r.f})
// [SET n.x = value ...]. Every row finds the nodes of its key or the one
// node created for the first row of that key; keys compare as Cypher values
// (1 and 1.0 are one key, '1' another) and a NULL key fails the statement.
// When a parameter's rows hold distinct keys and no node has the labels as
// the statement runs, one node per row is made in row order, unlooked-up.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// One node MERGE resolved for a batch.
struct NodeMergeItem {
  std::int64_t group_id = 0;            // the group of exactly the labels
  std::vector<std::int64_t> label_ids;  // ascending, distinct
  std::int64_t key_id = 0;
  BoundValue value;  // the row field of the key
  std::vector<std::pair<std::int64_t, BoundSetItem>> items;  // SET items with their key ids
};

// Ensures the labels, their group and every key of `pattern` (one property,
// at least one label) and of `items`.
Result<NodeMergeItem, std::string> prepare_bulk_node_merge_item(Database& db, const ql::analyzer::NodePattern& pattern,
                                                                BoundValue value, std::vector<BoundSetItem> items);

// The batch of one item. With `endpoint` (a quoted temp table), every row's
// nodes are left in it (__bind_rowid, node_id, label_group_id), indexed on
// __bind_rowid.
std::string bulk_node_merge_sql(const NodeMergeItem& item, const std::optional<std::string>& endpoint);

Result<std::optional<StatementPlan>, std::string> bulk_node_merge_plan(Database& db,
                                                                        std::span<const ql::analyzer::Clause> clauses,
                                                                        const BoundRowPrefix& prefix);

}  // namespace nuxo::core
