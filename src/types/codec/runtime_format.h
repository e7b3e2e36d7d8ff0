#pragma once
// First bytes of the run-time values that generated SQL builds and the value
// functions, renderings, order keys and result cells read. These BLOBs never
// reach storage, and the property decoder refuses them. The one-byte BLOBs
// X'00' and X'01' are always booleans, never run-time values.
//
// DO NOT CHANGE THESE VALUES: generated SQL and the readers must agree, and
// none may collide with a stored property tag (types/codec/property_format.h).

#include <cstdint>
#include <string_view>

namespace nuxo::types {

// JSON text of a list or map built in SQL (any JSON value).
inline constexpr std::uint8_t kJsonValueBlobTag = 0x03;
// JSON text; an object is ordered as a map.
inline constexpr std::uint8_t kMapJsonBlobTag = 0x32;
// JSON object of a node; members in name order: "elementId", "identity",
// "labels", "properties".
inline constexpr std::uint8_t kNodeJsonBlobTag = 0x33;
// JSON object of a relationship; members in name order: "elementId", "end",
// "identity", "properties", "start", "type".
inline constexpr std::uint8_t kRelationshipJsonBlobTag = 0x34;
// JSON array of a path: node and relationship objects alternately.
inline constexpr std::uint8_t kPathJsonBlobTag = 0x35;
// References: the id as decimal text (for a path, the text up to its first
// ':' is the id when it parses).
inline constexpr std::uint8_t kNodeRefBlobTag = 0x80;
inline constexpr std::uint8_t kRelationshipRefBlobTag = 0x81;
inline constexpr std::uint8_t kPathRefBlobTag = 0x82;
// The float NaN, which SQLite cannot hold as a REAL; readers look at the
// first byte only.
inline constexpr std::uint8_t kNanBlobTag = 0x83;

// Marker member of the node and relationship objects the engine builds
// itself; removed before a value leaves the engine.
inline constexpr std::string_view kTypeMarkerKey = "__nuxo$type";

constexpr bool is_runtime_json_tag(std::uint8_t tag) {
  return tag == kJsonValueBlobTag || (tag >= kMapJsonBlobTag && tag <= kPathJsonBlobTag);
}

}  // namespace nuxo::types
