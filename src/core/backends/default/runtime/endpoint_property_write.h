#pragma once
// One SET item of a set-wise node write over an endpoint table (rows of
// __bind_rowid, node_id, label_group_id): the value of a node's last row
// wins, NULL removes the property, and graph_shape_node_property follows
// every replaced and new value.

#include <cstdint>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"

namespace nuxo::core {

// `endpoint` is a quoted temp table; the item's key id is `key_id`. A
// keep-existing item writes only to nodes without the property, the first
// non-NULL value of their rows (what the rows in order would leave).
std::string endpoint_property_write_sql(const std::string& endpoint, std::int64_t key_id, const BoundSetItem& item);

// Adds (sign +1) or subtracts (-1) the counts of the values in `rows` (a
// SELECT of node_id, value) to graph_shape_node_property, per label of each
// node (label id 0 without labels); NULL values count nothing.
std::string node_property_shape_delta_sql(const std::string& rows, std::int64_t key_id, int sign);

}  // namespace nuxo::core
