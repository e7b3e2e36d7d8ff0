#pragma once
// The graph-shape deltas of a block's writes: the temporary tables in which
// the write steps record signed counts next to their own statements, set
// wise, and the flush that folds them into the graph_shape_* statistics once
// per block. Only databases whose schema has the statistics (version 5 on)
// get any of it.

#include <string>

namespace nuxo::core {

// The statistics families that a block's writes can change.
struct GraphShapeMask {
  bool node_scope = false;
  bool node_property = false;
  bool edge_scope = false;
  bool edge_property = false;
};

// Drops leftovers of the four delta and four grouped tables and creates the
// delta tables.
std::string graph_shape_delta_tables_sql();

// The flush of the touched families, inserting new statistics rows and
// dropping the per-row triggers.
std::string graph_shape_block_flush_sql(const GraphShapeMask& touched);

// The classification of a property value column `v` (for example "np.value"):
// its storage class and its tag (the first byte of a blob, in hex; '' else).
std::string storage_class_sql(const std::string& v);
std::string value_tag_sql(const std::string& v);

}  // namespace nuxo::core
