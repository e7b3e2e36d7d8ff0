#pragma once
// Whole nodes, relationships and paths in projection-stage SQL, built per
// binds row from the graph tables by id: the tagged values a result cell or
// a next binds table holds, the marked entity objects inside node lists,
// relationship lists and paths, and the path values and path functions over
// both forms in which a path reaches the stage: a named-path side table
// "__path_<i>" (rows __rn, idx, node_id, rel_id, dir) or a materialised path
// held in two binds columns (a start node and "|id|id|...|").

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/sql/name_tables.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// A node (0x33) or relationship (0x34) value; NULL when the id is NULL. The
// objects are the ones the read road returns, so a node reads the same
// whichever road answered.
std::string node_value_sql(std::string_view id);
std::string relationship_value_sql(std::string_view id);

// The object of a node or relationship with "__nuxo$type" set to "node" or
// "relationship": the element form inside lists and paths. `tables` is where
// it reads key, label and type names, here and in side-table path values.
std::string entity_value_sql(VarKind kind, std::string_view id, NameTables tables = NameTables::Dictionaries);
// The same as a run-time JSON value (0x03); NULL for a NULL id.
std::string entity_json_value_sql(VarKind kind, std::string_view id);

// A path held in binds columns, each given as SQL over the row: `start` a
// node id, `rel_ids` the text "|" followed by each relationship id and "|".
// `forward` is the direction flag: where neither end of a relationship is
// the current node the walk continues at its end node (set) or its start.
struct MaterializedPath {
  std::string start_column;
  std::string rel_ids_column;
  bool forward = true;
};

// The recursive CTE heads over a materialised path: __split(ord, rel_id,
// rest) numbers the relationship ids from 1, __walk(ord, node_id) the nodes
// from 0.
std::string path_split_cte_sql(std::string_view rel_ids);
std::string path_walk_cte_sql(std::string_view start, std::string_view fallback);

std::string staged_path_value_sql(const MaterializedPath& path);
std::string staged_path_nodes_sql(const MaterializedPath& path);
std::string staged_path_relationships_sql(const MaterializedPath& path);
// The same, reading names from `tables` (the binding stage reads the
// statement's copies).
std::string path_value_named_by_sql(const MaterializedPath& path, NameTables tables);
std::string path_relationships_named_by_sql(const MaterializedPath& path, NameTables tables);

// The JSON array text (not yet a run-time value) of the relationships of
// the "|id|id|...|" text `rel_ids`, in order, names read from `tables`; and
// of the nodes a walk over them reaches from the node `start`, `start`
// itself left out, each as an object holding only its identity. `fallback`
// as in path_walk_cte_sql.
std::string walk_relationships_json_sql(std::string_view rel_ids, NameTables tables);
std::string walk_node_identities_json_sql(std::string_view start, std::string_view rel_ids,
                                          std::string_view fallback);
std::string staged_path_length_sql(const MaterializedPath& path);

// "__path_<i>", quoted.
std::string path_table_name_sql(VarSlot path);
// Creates the side table of `path` when it is missing.
std::string create_path_table_sql(VarSlot path);

// Over a side table `table` (quoted) for the binds row `row` (normally
// b."__rn"); NULL for a row without side-table rows.
std::string path_exists_sql(std::string_view table, std::string_view row);
std::string side_table_path_value_sql(std::string_view table, std::string_view row,
                                      NameTables tables = NameTables::Dictionaries);
std::string side_table_path_nodes_sql(std::string_view table, std::string_view row);
std::string side_table_path_relationships_sql(std::string_view table, std::string_view row);
std::string side_table_path_length_sql(std::string_view table, std::string_view row);

}  // namespace nuxo::core
