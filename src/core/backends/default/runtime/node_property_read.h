#pragma once
// One stored property of one node, read directly by the native paths that
// check a single value without a query of their own.

#include <cstdint>
#include <optional>

#include "core/errors.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Connection;

// The stored value of the key on the node; nothing when the node has no such
// property.
[[nodiscard]] Result<std::optional<types::SqlValue>, StorageError> single_node_property_read(const Connection& conn,
                                                                                            std::int64_t node_id,
                                                                                            std::int64_t key_id);

}  // namespace nuxo::core
