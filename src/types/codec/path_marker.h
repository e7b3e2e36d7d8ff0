#pragma once
// A path inside a list or map that generated SQL builds as JSON: the object
// {"__nuxo$type": "path", "value": <array of its node and relationship
// objects in path order>}. The wrapper tells a path apart from the list of
// its elements; read back it is the path again (tag 0x35), written out for
// the host it is that array, as a path on its own is.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nuxo::types {

inline constexpr std::string_view kPathMarkerName = "path";

// Appends the marker object of a path BLOB (tag 0x35); false (and `out` as
// it was) for any other BLOB or a payload that is not UTF-8.
bool append_path_marker_json(std::string& out, std::span<const std::uint8_t> blob);

// The element array of a parsed marker object; null for any other value.
const nlohmann::json* path_marker_elements(const nlohmann::json& value);

}  // namespace nuxo::types
