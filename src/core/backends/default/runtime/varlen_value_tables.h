#pragma once
// The runtime callback of a variable-length read, and its single-value
// outputs: the value of one end of every path (Endpoint), the relationship
// count of every path (PathLengths) and the number of paths (PathCount),
// each written into its temporary table, row by row or counted (each
// distinct value once with its number of copies).

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/backends/default/runtime/varlen_plan.h"
#include "core/errors.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Connection;

// Node id -> the value already read for one column of a run.
using NodeValueCache = std::unordered_map<std::int64_t, types::SqlValue>;

// The node's id, or the stored value of `key_id` on it (NULL when the key
// is unknown or the node lacks it), read at most once per cache.
[[nodiscard]] Result<types::SqlValue, StorageError> cached_property_value(const Connection& conn,
                                                                          const EndpointValue& item,
                                                                          std::int64_t node,
                                                                          std::optional<std::int64_t> key_id,
                                                                          NodeValueCache& cache);

// The key id of an item's property; none for the id or an unknown key.
[[nodiscard]] Result<std::optional<std::int64_t>, StorageError> endpoint_key_id(const Connection& conn,
                                                                                const EndpointValue& item);

// Walks the plan's paths and fills the table its output reads. Every output
// creates its table first, so an empty walk leaves an empty table (and the
// count table one row of 0).
[[nodiscard]] Status<StorageError> run_varlen_plan(const VarlenPathPlan& plan, const Connection& conn);

}  // namespace nuxo::core
