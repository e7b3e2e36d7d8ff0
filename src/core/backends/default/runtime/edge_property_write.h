#pragma once
// One SET item of a set-wise relationship write over an edge map (edge_id,
// source_label_group_id, target_label_group_id; one row per relationship)
// and a latest table (edge_id, __bind_rowid: the last row that reaches each
// relationship): the last row's value wins, NULL removes the property, and
// graph_shape_edge_property follows every replaced and new value.

#include <cstdint>
#include <string>

#include "core/backends/default/runtime/bound_row_source.h"

namespace nuxo::core {

struct EdgeSetTables {
  std::string edge_map;  // quoted temp tables
  std::string latest;
  std::string edge_rows;  // (__bind_rowid, edge_id): every row of every relationship
  std::string final_prefix;
};

// Writes the values of `final_table` (edge_id, value; NULL removes) to
// key `key_id` of its relationships, `edge_map` giving their label groups.
std::string edge_final_values_sql(const std::string& edge_map, const std::string& final_table, std::int64_t type_id,
                                  std::int64_t key_id);

// A keep-existing item writes only to relationships without the property,
// the first non-NULL value of their rows (what the rows in order leave).
std::string edge_value_delta_sql(const EdgeSetTables& tables, std::size_t index, std::int64_t type_id,
                                 std::int64_t key_id, const BoundSetItem& item);

}  // namespace nuxo::core
