#pragma once
// First bytes of the run-time values that generated SQL builds and the SQL
// value functions read. These BLOBs never reach storage; the one-byte BLOBs
// X'00' and X'01' are always booleans and never run-time values.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/codec/runtime_format.h"

namespace nuxo::core {

// The values are those of types/codec/runtime_format.h, the one definition
// that the readers, renderings and SQL functions use.
inline constexpr std::uint8_t JSON_VALUE_BLOB_TAG = types::kJsonValueBlobTag;
inline constexpr std::uint8_t MAP_JSON_BLOB_TAG = types::kMapJsonBlobTag;
inline constexpr std::uint8_t NODE_JSON_BLOB_TAG = types::kNodeJsonBlobTag;
inline constexpr std::uint8_t RELATIONSHIP_JSON_BLOB_TAG = types::kRelationshipJsonBlobTag;
inline constexpr std::uint8_t PATH_JSON_BLOB_TAG = types::kPathJsonBlobTag;
inline constexpr std::uint8_t NODE_REF_BLOB_TAG = types::kNodeRefBlobTag;
inline constexpr std::uint8_t RELATIONSHIP_REF_BLOB_TAG = types::kRelationshipRefBlobTag;
inline constexpr std::uint8_t PATH_REF_BLOB_TAG = types::kPathRefBlobTag;
inline constexpr std::uint8_t NAN_BLOB_TAG = types::kNanBlobTag;
inline constexpr std::string_view NAN_BLOB_SQL = "X'83'";
static_assert(NAN_BLOB_TAG == 0x83);

inline constexpr std::string_view TYPE_MARKER_KEY = types::kTypeMarkerKey;

// SQL that builds a run-time value: CAST((X'tt' || CAST((payload) AS BLOB)) AS BLOB).
// `payload_sql` is an SQL expression the emitter built, never raw outside text.
std::string runtime_value_blob_sql(std::uint8_t tag, std::string_view payload_sql);

}  // namespace nuxo::core
