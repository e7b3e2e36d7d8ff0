#pragma once
// graph_shape_edge_scope and graph_shape_edge_property counts of set-wise
// relationship writes: each endpoint's label group expands to its labels
// (label 0 for a group without labels), one count per label pair.

#include <cstdint>
#include <string>

namespace nuxo::core {

// Adds one per row of `rows` (a SELECT with source_label_group_id and
// target_label_group_id) to the scope of type `type_id`.
std::string edge_scope_count_sql(std::int64_t type_id, const std::string& rows);

// Adds (sign +1) or subtracts (-1) the values of `rows` (a SELECT with
// source_label_group_id, target_label_group_id, key_id and value); NULL
// values count nothing and counts at 0 are deleted.
std::string edge_property_count_sql(std::int64_t type_id, const std::string& rows, int sign);

}  // namespace nuxo::core
