#pragma once
// Bulk node MERGE over bound rows: UNWIND rows AS r MERGE (n:L {k: r.f})
// [SET n.x = value ...]. Every row finds the nodes of its key or the one
// node created for the first row of that key; keys compare as Cypher values
// (1 and 1.0 are one key, '1' another) and a NULL key fails the statement.
// When no row's key is found among the nodes with the labels as the
// statement runs, nothing is looked up: distinct keys make one node per row in
// row order, repeated keys one node per key in the order of its first row.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;
class Database;

// One node MERGE resolved for a batch.
struct NodeMergeItem {
  std::int64_t group_id = 0;            // the group of exactly the labels
  std::vector<std::int64_t> label_ids;  // ascending, distinct
  std::int64_t key_id = 0;
  std::string key;   // its name, for the NULL key refusal
  BoundValue value;  // the row field of the key
  std::vector<std::pair<std::int64_t, BoundSetItem>> items;  // SET items with their key ids
  // ON CREATE / ON MATCH SET items with their key ids: the row that makes a
  // node takes the first, every other row of a node the second.
  std::vector<std::pair<std::int64_t, BoundSetItem>> on_create;
  std::vector<std::pair<std::int64_t, BoundSetItem>> on_match;
  // The rows and their key field, when the key is a row field as it stands:
  // whether the rows' keys are distinct is read from them.
  std::shared_ptr<const RowBatch> key_rows;
  std::string key_field;
  std::optional<std::string> text_eq_index;                   // of the key, when one is registered
  // Whether the endpoint table also holds each node's stored key, in the
  // column bulk_written_value_column_sql(key_id).
  bool endpoint_key = false;
};

// Ensures the labels, their group and every key of `pattern` (one property,
// at least one label), of `items` and of the ON CREATE / ON MATCH items;
// keeps the rows of `prefix` to tell later whether they hold distinct keys,
// and notes the key's text-equality index.
Result<NodeMergeItem, std::string> prepare_bulk_node_merge_item(Database& db, const BoundRowPrefix& prefix,
                                                                const ql::analyzer::NodePattern& pattern,
                                                                BoundValue value, std::vector<BoundSetItem> items,
                                                                std::vector<BoundSetItem> on_create = {},
                                                                std::vector<BoundSetItem> on_match = {});

// The general batch of one item: every row's key is looked up. With
// `endpoint` (a quoted temp table), every row's nodes are left in it
// (__bind_rowid, node_id, label_group_id), keyed by (__bind_rowid, node_id).
// With `keys_distinct`, no two rows' keys are equal and none is NULL.
std::string bulk_node_merge_sql(const NodeMergeItem& item, const std::optional<std::string>& endpoint,
                                bool keys_distinct = false);

// Runs the batch the graph calls for: the general one when a row's key may
// find a node or ON CREATE / ON MATCH items tell rows apart, else the one for distinct keys (known, or shown by a duplicate
// check of the rows) or the one for repeated keys. `endpoint` as above.
Status<StorageError> run_bulk_node_merge(const Connection& conn, const NodeMergeItem& item,
                                         const std::optional<std::string>& endpoint);

Result<std::optional<StatementPlan>, std::string> bulk_node_merge_plan(Database& db,
                                                                        std::span<const ql::analyzer::Clause> clauses,
                                                                        const BoundRowPrefix& prefix);

}  // namespace nuxo::core
