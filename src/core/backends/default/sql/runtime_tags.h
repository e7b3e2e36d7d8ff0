#pragma once
// First bytes of the run-time values that generated SQL builds and the SQL
// value functions read. These BLOBs never reach storage; the one-byte BLOBs
// X'00' and X'01' are always booleans and never run-time values.

#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::core {

// JSON text of a list or map built in SQL (any JSON value).
inline constexpr std::uint8_t JSON_VALUE_BLOB_TAG = 0x03;
// JSON text; an object is ordered as a map.
inline constexpr std::uint8_t MAP_JSON_BLOB_TAG = 0x32;
// JSON object of a node: "identity", "labels", "properties", "elementId".
inline constexpr std::uint8_t NODE_JSON_BLOB_TAG = 0x33;
// JSON object of a relationship: "identity", "start", "end", "type",
// "properties", "elementId".
inline constexpr std::uint8_t RELATIONSHIP_JSON_BLOB_TAG = 0x34;
// JSON array of a path: node and relationship objects alternately, a node
// first and last.
inline constexpr std::uint8_t PATH_JSON_BLOB_TAG = 0x35;
// References: the id as decimal text (a path reference's text up to its
// first ':' is its id when it parses).
inline constexpr std::uint8_t NODE_REF_BLOB_TAG = 0x80;
inline constexpr std::uint8_t RELATIONSHIP_REF_BLOB_TAG = 0x81;
inline constexpr std::uint8_t PATH_REF_BLOB_TAG = 0x82;
// The float NaN, which SQLite cannot hold as a REAL; readers look at the
// first byte only.
inline constexpr std::uint8_t NAN_BLOB_TAG = 0x83;
inline constexpr std::string_view NAN_BLOB_SQL = "X'83'";

// Marker member of the node and relationship objects the engine builds
// itself; removed before a value leaves the engine.
inline constexpr std::string_view TYPE_MARKER_KEY = "__nuxo$type";

// SQL that builds a run-time value: CAST((X'tt' || CAST((payload) AS BLOB)) AS BLOB).
// `payload_sql` is an SQL expression the emitter built, never raw outside text.
std::string runtime_value_blob_sql(std::uint8_t tag, std::string_view payload_sql);

}  // namespace nuxo::core
