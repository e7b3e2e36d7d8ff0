#pragma once
// The SQL of a named path of a read segment, of nodes(path) and of
// relationships(path), assembled from the segment's main SELECT: node rows
// by alias, fixed relationships as e{i}, and the row r{i} of every
// variable-length segment with its JSON lists `ids` and `nodes`.

#include <cstdint>
#include <span>
#include <string>

#include "core/backends/default/sql/node_aliases.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// `by_id`: every node and relationship object is built by standalone id
// lookups; otherwise the pattern's own nodes and fixed relationships are read
// from the segment's property-map CTEs and type joins.
struct PathSqlContext {
  std::span<const PathBinding> paths;
  std::span<const VarLenSegment> varlen;
  NodeAliasTable* aliases = nullptr;  // REQUIRES: set
  bool by_id = false;
};

// The whole path: a BLOB tagged 0x35 holding node, relationship, node, ...
[[nodiscard]] Result<std::string, QueryError> path_value_sql(std::int64_t path_var, const PathSqlContext& ctx);
// nodes(path) and relationships(path): run-time lists of marked objects.
[[nodiscard]] Result<std::string, QueryError> path_nodes_sql(std::int64_t path_var, const PathSqlContext& ctx);
[[nodiscard]] Result<std::string, QueryError> path_relationships_sql(std::int64_t path_var,
                                                                     const PathSqlContext& ctx);

}  // namespace nuxo::core
