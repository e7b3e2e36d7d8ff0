#pragma once
// Node, relationship and path values that the variable-length reads build
// themselves from the storage tables. The texts are byte for byte those that
// generated SQL builds: compact JSON, members in ascending byte order of
// their names, property values as their canonical JSON text. Each object is
// built once per run and form.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

// Object texts by id: nodes and relationships, each unmarked and marked (the
// "__nuxo$type" member that entities carry inside run-time lists).
struct EntityJsonCache {
  std::unordered_map<std::int64_t, std::string> nodes;
  std::unordered_map<std::int64_t, std::string> marked_nodes;
  std::unordered_map<std::int64_t, std::string> rels;
  std::unordered_map<std::int64_t, std::string> marked_rels;
};

// A node id without a node gives labels [] and properties {}.
[[nodiscard]] Result<std::string, StorageError> node_value_json(EntityJsonCache& cache, const Connection& conn,
                                                                std::int64_t id, bool marked);
// A relationship id without an edge row fails with the no-row error.
[[nodiscard]] Result<std::string, StorageError> relationship_value_json(EntityJsonCache& cache,
                                                                        const Connection& conn, std::int64_t id,
                                                                        bool marked);
// The property object of an entity: `table` "node_property" with `column`
// "node_id", or "edge_property" with "edge_id".
[[nodiscard]] Result<std::string, StorageError> entity_properties_json(const Connection& conn, std::string_view table,
                                                                       std::string_view column, std::int64_t id);

// Run-time BLOBs: the path (tag 0x35, node and relationship objects
// alternating, unmarked) and the lists of marked nodes or relationships
// (tag 0x03).
[[nodiscard]] Result<std::string, StorageError> path_value_blob(EntityJsonCache& cache, const Connection& conn,
                                                                std::span<const std::int64_t> nodes,
                                                                std::span<const std::int64_t> rels);
[[nodiscard]] Result<std::string, StorageError> node_list_blob(EntityJsonCache& cache, const Connection& conn,
                                                               std::span<const std::int64_t> nodes);
[[nodiscard]] Result<std::string, StorageError> relationship_list_blob(EntityJsonCache& cache,
                                                                       const Connection& conn,
                                                                       std::span<const std::int64_t> rels);

}  // namespace nuxo::core
