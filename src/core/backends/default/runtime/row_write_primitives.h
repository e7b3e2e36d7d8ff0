#pragma once
// Row-at-a-time writes of single nodes, relationships and properties with
// prepared statements, keeping the graph-shape statistics exact as they go:
// every property write takes the old value's count off and adds the new
// value's count for each label of the owner (label 0 for a node without
// labels). The statements run in the caller's transaction; the first SQLite
// error ends an operation and the caller's rollback undoes what it did.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Connection;

// One property assignment; no value removes the property.
struct PropertyWrite {
  std::int64_t key_id = 0;
  std::optional<types::SqlValue> value;
};

// Nodes that carry a label and whose property `key_id` equals `value`. The
// label's groups are read when the lookup runs, so nodes created earlier in
// the same statement are found. `matchable` is false when the label or the
// key has no id: the lookup then finds nothing without a query.
struct NodeLookup {
  bool matchable = false;
  std::int64_t label_id = 0;
  std::int64_t key_id = 0;
  types::SqlValue value;
  std::optional<std::string> text_eq_index;  // for a text value
};

// A node to create or merge: its labels, the pattern's properties, then the
// SET items. A merge finds its nodes by `merge_key`.
struct NodeWrite {
  std::vector<std::int64_t> label_ids;
  std::vector<PropertyWrite> properties;
  std::vector<PropertyWrite> sets;
  NodeLookup merge_key;
};

// Node ids in ascending order, no duplicates. Numbers compare by value (1 and
// 1.0 are equal), texts exactly, blobs by their bytes.
[[nodiscard]] Result<std::vector<std::int64_t>, StorageError> find_nodes_by_property(const Connection& conn,
                                                                                    const NodeLookup& lookup);

[[nodiscard]] Status<StorageError> set_node_properties_tracked(const Connection& conn, std::int64_t node_id,
                                                               std::span<const PropertyWrite> items);
[[nodiscard]] Status<StorageError> set_edge_properties_tracked(const Connection& conn, std::int64_t edge_id,
                                                               std::span<const PropertyWrite> items);

// A new node in the group of exactly these labels, counted once per distinct
// label (or under label 0).
[[nodiscard]] Result<std::int64_t, StorageError> insert_node_with_labels(const Connection& conn,
                                                                         std::span<const std::int64_t> label_ids);
// A new relationship, counted in every (type, source label, target label) scope.
[[nodiscard]] Result<std::int64_t, StorageError> insert_edge_row(const Connection& conn, std::int64_t from_node,
                                                                 std::int64_t to_node, std::int64_t type_id);

// Whether a relationship of the type runs from `from_node` to `to_node`.
[[nodiscard]] Result<bool, StorageError> edge_exists(const Connection& conn, std::int64_t from_node,
                                                     std::int64_t to_node, std::int64_t type_id);

// Finds the nodes of the merge key; creates one with the key when none is
// found; applies the SET items to every node of the list. The list comes
// back in ascending id order.
[[nodiscard]] Result<std::vector<std::int64_t>, StorageError> merge_node_row(const Connection& conn,
                                                                            const NodeWrite& write);

// `count` new nodes, each with the pattern's properties and then the SET items.
[[nodiscard]] Status<StorageError> insert_nodes_with_properties(const Connection& conn, const NodeWrite& write,
                                                                std::size_t count);

}  // namespace nuxo::core
