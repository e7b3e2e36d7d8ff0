#pragma once
// Stored schema versions (PRAGMA user_version) this build understands.

#include <cstdint>

namespace nuxo::core {

// The version this build writes; files at older supported versions open but
// stay read-only until migrated.
inline constexpr std::int32_t kCurrentSchemaVersion = 9;
// The oldest stored version that opens at all.
inline constexpr std::int32_t kMinSchemaVersion = 3;

constexpr std::int32_t current_schema_version() { return kCurrentSchemaVersion; }

}  // namespace nuxo::core
