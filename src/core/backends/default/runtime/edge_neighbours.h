#pragma once
// The relationships a variable-length walk may take from a node (types,
// property equalities, direction), read through the edge indexes one node at
// a time and kept for the rest of the question.

#include <cstdint>
#include <memory>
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
class Statement;

struct EdgeScan {
  std::span<const std::string> types;  // empty: every type
  std::span<const std::pair<std::string, types::SqlValue>> properties;
  std::uint8_t direction = 2;  // 0 Left, 1 Right, 2 Any
};

class EdgeNeighbours {
 public:
  // (relationship id, neighbour id), in relationship id order. With direction
  // Any a relationship is listed from both ends, a self-loop once.
  using List = std::vector<std::pair<std::int64_t, std::int64_t>>;

  EdgeNeighbours(EdgeNeighbours&&) noexcept;
  EdgeNeighbours& operator=(EdgeNeighbours&&) noexcept;
  ~EdgeNeighbours();

  // Prepares the one per-node lookup of `scan`; nothing is read yet.
  [[nodiscard]] static Result<EdgeNeighbours, StorageError> open(const Connection& conn, const EdgeScan& scan);

  // The neighbours of `node`, read on first use. The list stays valid while
  // this object lives.
  [[nodiscard]] Result<const List*, StorageError> of(std::int64_t node);

 private:
  explicit EdgeNeighbours(std::unique_ptr<Statement> lookup);

  std::unique_ptr<Statement> lookup_;
  std::unordered_map<std::int64_t, List> known_;
};

// The lookup text of `scan` (?1 is the node id); exposed for plan checks.
[[nodiscard]] std::string edge_neighbours_sql(const EdgeScan& scan);

}  // namespace nuxo::core
