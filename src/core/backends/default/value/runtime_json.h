#pragma once
// Parsing of the JSON payloads of run-time BLOBs (lists and maps built in
// SQL, node and relationship objects, path arrays) and the identity of an
// entity object.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/sql_function_error.h"
#include "types/result.h"

namespace nuxo::core {

// Deepest array or object nesting accepted in a payload: the value functions
// walk parsed JSON recursively, so hostile nesting must not reach them.
inline constexpr std::size_t kMaxRuntimeJsonDepth = 1000;

// Parses UTF-8 JSON text. Fails with the UTF-8 decoding message, the JSON
// reader's message, or "JSON nesting exceeds 1000 levels".
[[nodiscard]] Result<nlohmann::json, SqlFunctionError> parse_runtime_json(std::string_view text);

// The bytes after the tag of a run-time BLOB, parsed. REQUIRES: `blob` is not
// empty.
[[nodiscard]] Result<nlohmann::json, SqlFunctionError> parse_runtime_json_payload(
    std::span<const std::uint8_t> blob);

// A JSON number that is an integer within 64 signed bits.
std::optional<std::int64_t> json_int64(const nlohmann::json& value);

// The integer under "identity", else the integer under "id"; none for a
// value that is not an object or has neither.
std::optional<std::int64_t> json_identity(const nlohmann::json& value);

// The storage BLOB of a temporal value's marker object
// (types/codec/temporal_marker.h); none for any other value, or for a marker
// whose text is not a value of its kind.
std::optional<std::vector<std::uint8_t>> json_temporal_marker_blob(const nlohmann::json& value);
// The path BLOB (tag 0x35) of a path's marker object
// (types/codec/path_marker.h); none for any other value.
std::optional<std::vector<std::uint8_t>> json_path_marker_blob(const nlohmann::json& value);

inline bool json_has_key(const nlohmann::json& value, std::string_view key) {
  return value.is_object() && value.contains(key);
}

}  // namespace nuxo::core
