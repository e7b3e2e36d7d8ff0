#pragma once
// The nodes that carry given labels and hold given stored property values,
// read in one query.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/errors.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Connection;

// Ids of the nodes with every label and every (key, stored value) pair.
[[nodiscard]] Result<std::unordered_set<std::int64_t>, StorageError> find_nodes_by_property_map(
    const Connection& conn, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties);

}  // namespace nuxo::core
