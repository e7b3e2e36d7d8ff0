#pragma once
// Small storage-level helpers shared by several components: hex names, SQL id
// lists, removal of the engine's type marker from JSON, and one-row probes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

// Two lower-case hex digits per byte, high nibble first; "" for no bytes.
std::string hex_lower(std::string_view bytes);

// The ids in decimal joined by ", " (for SQL IN lists); "" for none.
std::string join_comma_space(std::span<const std::int64_t> ids);

// Removes every object member named "__nuxo$type", at every depth.
void strip_type_marker(nlohmann::json& value);

// Whether any relationship has type `type_id`.
Result<bool, StorageError> edge_type_in_use(const Connection& conn, std::int64_t type_id);

// The stored id of a property-key name, asked of the database (not of the
// Catalog); none when the name was never stored.
Result<std::optional<std::int64_t>, StorageError> query_key_id(const Connection& conn, std::string_view name);

// Whether the main schema holds an object of `type` ('table', 'index', ...)
// named `name`.
Result<bool, StorageError> schema_object_exists(const Connection& conn, std::string_view type, std::string_view name);

// True when `table` exists and its CREATE statement lacks 'RELATIONSHIP'
// (with the quotes): an index-catalog table from before relationship indexes.
Result<bool, StorageError> table_lacks_relationship_kind(const Connection& conn, std::string_view table);

}  // namespace nuxo::core
