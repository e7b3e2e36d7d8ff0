#pragma once
// Stored schema versions (PRAGMA user_version) this build understands.

#include <cstdint>

namespace nuxo::core {

// The version this build writes; files at older supported versions open but
// stay read-only until migrated.
inline constexpr std::int32_t kCurrentSchemaVersion = 9;
// The first stored version with the graph_shape_* statistics tables.
inline constexpr std::int32_t kGraphShapeSchemaVersion = 5;
// The oldest stored version that opens at all.
inline constexpr std::int32_t kMinSchemaVersion = 3;

constexpr std::int32_t current_schema_version() { return kCurrentSchemaVersion; }

}  // namespace nuxo::core
