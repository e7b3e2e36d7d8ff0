#pragma once
// Node, relationship and path values in SQL: the JSON objects that stand for
// nodes and relationships (members, labels and property keys sorted by name,
// byte for byte the objects the engine builds itself), the SQL
// that builds them from the read segment's CTEs, from inline subqueries or
// from a bare id, the kind marker, nodes() and relationships() of a run-time
// path value, and length() of a path of a read segment.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/backends/default/sql/name_tables.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// From its parts: JSON labels and JSON properties.
std::string node_json_parts_sql(std::string_view node_id, std::string_view labels, std::string_view properties);
// From the read segment's CTEs (n{i}_props, e{i}, e{i}t, e{i}_props).
std::string node_json_sql(std::int64_t node, std::string_view node_id);
std::string edge_json_sql(std::int64_t rel);
// From inline subqueries.
std::string node_json_inline_sql(std::string_view node_id);
std::string edge_json_inline_sql(std::int64_t rel);
// From the id alone; NULL for a NULL id, and the relationship form is NULL
// for a missing edge.
// `tables` is where they read key, label and type names.
std::string node_json_object_sql(std::string_view node_id, NameTables tables = NameTables::Dictionaries);
std::string edge_json_by_id_sql(std::string_view edge_id, NameTables tables = NameTables::Dictionaries);

// The object with the marker "__nuxo$type" set to `kind` ("node" or
// "relationship").
std::string typed_entity_json_sql(std::string_view object, std::string_view kind);
std::string typed_node_json_sql(std::int64_t node, std::string_view node_id);
std::string typed_edge_json_sql(std::int64_t rel);
std::string typed_node_json_by_id_sql(std::string_view node_id, NameTables tables = NameTables::Dictionaries);
std::string typed_edge_json_by_id_sql(std::string_view edge_id, NameTables tables = NameTables::Dictionaries);
// The marked object that holds only the identity: what a value read by id
// needs, with no name read; NULL for a NULL id.
std::string typed_identity_json_sql(std::string_view id, std::string_view kind);

std::string node_props_json_sql(std::string_view node_id, NameTables tables = NameTables::Dictionaries);
std::string edge_props_json_sql(std::string_view edge_id, NameTables tables = NameTables::Dictionaries);
// The JSON list of "key->value" display strings, sorted by key.
std::string node_key_value_strings_json_sql(std::string_view node_id);
std::string edge_key_value_strings_json_sql(std::string_view edge_id);
std::string node_labels_sorted_sql(std::string_view node_id, NameTables tables = NameTables::Dictionaries);
std::string bound_node_labels_sql(std::string_view node_id);
// The label group's labels in the order node_labels_sorted_sql lists a node's.
std::string group_labels_sorted_sql(std::string_view group_id);
// The label group's stored labels, tagged as a run-time list.
std::string labels_json_sql(std::string_view node_id);

std::string path_value_nodes_sql(std::string_view path_value);
std::string path_value_relationships_sql(std::string_view path_value);
// The value `x` where a path function named `place` ("nodes()") takes a path:
// x itself when it is a path or NULL, a TypeError naming `place` otherwise.
std::string path_argument_sql(std::string_view x, std::string_view place);
// length() of a run-time value: the relationships of a path, NULL for NULL,
// a TypeError for any other value.
std::string path_value_length_sql(std::string_view x);
std::string json_list_reverse_sql(std::string_view list);

// The binding of a path variable: the first whose var matches, else the one
// at that position; an internal error otherwise.
[[nodiscard]] Result<const PathBinding*, QueryError> find_path_binding(std::span<const PathBinding> paths,
                                                                       std::int64_t var);
struct VarLenLookup {
  bool found = false;
  std::size_t index = 0;  // the segment's position, or the count when not found
};
VarLenLookup find_varlen_seg(std::span<const VarLenSegment> segments, std::int64_t from, std::int64_t to);

[[nodiscard]] Result<std::string, QueryError> path_length_sql(std::int64_t path_var, std::span<const PathBinding> paths,
                                                              std::span<const VarLenSegment> segments);

}  // namespace nuxo::core
