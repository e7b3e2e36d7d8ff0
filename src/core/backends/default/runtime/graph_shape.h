#pragma once
// Upkeep of the graph-shape statistics (graph_shape_* tables): running counts
// of nodes per label, relationships per (type, source label, target label),
// and stored properties per owner scope, key, storage class and blob tag.
// Label id 0 stands for a node without labels. A row exists only while its
// count is above 0.
//
// Write paths collect signed deltas in the temporary tables
// __nuxo_gs_{node_scope,node_property,edge_scope,edge_property}_delta and fold
// them in with the flush script, once per statement.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

// Which delta tables the caller created and filled.
struct GraphShapeFlushKinds {
  bool node_scope = false;
  bool node_property = false;
  bool edge_scope = false;
  bool edge_property = false;
};

// The flush script, run by the caller as one batch. It sums the deltas per
// key, adds them to existing rows, inserts rows for new keys with a positive
// sum only when `insert_new`, deletes rows at 0, drops the per-statement
// triggers when `drop_triggers`, and always drops the delta and grouped tables.
std::string graph_shape_flush_sql(GraphShapeFlushKinds kinds, bool insert_new, bool drop_triggers);

// The no-insert flush of all four kinds, without trigger drops.
std::string flush_graph_shape_deltas();

struct EdgePropertyShapeKey {
  std::int64_t type_id = 0;
  std::int64_t source_label_id = 0;
  std::int64_t target_label_id = 0;
  std::int64_t key_id = 0;
  std::string storage_class;
  std::string tag;
};

// Adds `delta` to one graph_shape_edge_property count (creating the row when
// positive, deleting rows at 0 when negative); 0 runs nothing.
Status<StorageError> apply_edge_property_shape_delta(const Connection& conn, const EdgePropertyShapeKey& key,
                                                     std::int64_t delta);

struct EdgeShapeKey {
  std::int64_t type_id;
  std::int64_t source_label_id;
  std::int64_t target_label_id;
  friend bool operator==(const EdgeShapeKey&, const EdgeShapeKey&) = default;
};

// Every (type, source label, target label) scope of one relationship; empty
// for an unknown id.
Result<std::vector<EdgeShapeKey>, StorageError> edge_shape_key_lookup(const Connection& conn, std::int64_t edge_id);

// A parenthesised row source with one INTEGER column "label_id" holding the
// ids; no rows for an empty list.
std::string label_ids_values_sql(std::span<const std::int64_t> label_ids);

// A blob's first byte as two upper-case hex digits ("10" for a date).
std::string shape_tag_text(std::uint8_t tag);

}  // namespace nuxo::core
