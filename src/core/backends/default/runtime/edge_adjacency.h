#pragma once
// The relationships of a scan (types, property equalities, direction) read
// in one query into an in-memory adjacency map, which the variable-length
// walk follows instead of querying per hop.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Connection;

struct EdgeScan {
  std::span<const std::string> types;  // empty: every type
  std::span<const std::pair<std::string, types::SqlValue>> properties;
  std::uint8_t direction = 2;  // 0 Left, 1 Right, 2 Any
};

// Node id -> (relationship id, neighbour id), each list in row order. With
// direction Any a relationship is listed from both ends, a self-loop once.
using EdgeAdjacency = std::unordered_map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>>;

[[nodiscard]] Result<EdgeAdjacency, StorageError> load_edge_adjacency(const Connection& conn, const EdgeScan& scan);

}  // namespace nuxo::core
