#pragma once
// The breadth-first walk of a variable-length pattern, reading each reached
// node's relationships through the edge indexes: every path from the start nodes within the hop bounds that
// uses no relationship twice, shortest first. Also the runtime callback that
// fills the distinct end nodes of a walk into "__nuxo_native_varlen_endpoint".

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/backends/default/runtime/varlen_plan.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

// One path found. The lists are filled only when the caller asks for them,
// in walk order (hops + 1 nodes, hops relationships); they are reused for
// the next path.
struct WalkedPath {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint64_t hops = 0;
  std::span<const std::int64_t> nodes;
  std::span<const std::int64_t> rels;
};

using PathAction = std::function<Status<StorageError>(const WalkedPath&)>;

// The start nodes in the order the query gives them (ids and property values
// are matched DISTINCT); an empty id or value list runs no query.
[[nodiscard]] Result<std::vector<std::int64_t>, StorageError> load_start_node_ids(const Connection& conn,
                                                                                   const VarlenTraversal& traversal);

// Calls `action` once per path, for at most the first `max_paths` paths; its
// first error stops the walk.
[[nodiscard]] Status<StorageError> walk_varlen_paths(const Connection& conn, const VarlenTraversal& traversal,
                                                     bool with_lists, const PathAction& action,
                                                     std::uint64_t max_paths = UINT64_MAX);

// Drops and recreates the endpoint table, then stores every end node once.
[[nodiscard]] Status<StorageError> fill_varlen_endpoint_table(const VarlenTraversal& traversal,
                                                              const Connection& conn);

}  // namespace nuxo::core
