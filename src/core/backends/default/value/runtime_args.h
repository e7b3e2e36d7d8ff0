#pragma once
// Arguments of the SQL value functions as Cypher values: the operand models
// that equality, the ordered comparisons and the entity functions work on,
// decoded from plain SQLite values that may be stored property values or the
// run-time BLOBs of types/codec/runtime_format.h.
//
// Decoded operands may borrow from the argument (TEXT and BLOB bytes): they
// live no longer than the function call that received it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/sql_function_error.h"
#include "types/property_value.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

// The one-byte BLOBs X'00' and X'01' are booleans wherever they appear,
// before any tag is looked at.
inline bool is_null_argument(const types::SqlValueRef& arg) {
  return arg.storage_class() == types::SqlStorageClass::Null;
}

// The bytes of a blob as text (no copy).
inline std::string_view blob_bytes_text(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::optional<bool> boolean_blob(std::span<const std::uint8_t> blob) {
  if (blob.size() == 1 && blob[0] <= 1) return blob[0] == 1;
  return std::nullopt;
}
std::optional<bool> boolean_argument(const types::SqlValueRef& arg);

// One element of a path array.
struct PathElement {
  enum class Kind : std::uint8_t { Node, Relationship, Other };
  Kind kind = Kind::Other;
  std::int64_t id = 0;       // Node and Relationship
  nlohmann::json other;      // Other: the element unchanged
};

// Node when the object has "labels" and an identity, else Relationship when
// it has "type" and an identity, else Other.
PathElement path_element(nlohmann::json element);

struct EqNull {};
struct EqNaN {};
struct EqString { std::string_view text; };
struct EqNode { std::int64_t id; };
struct EqRelationship { std::int64_t id; };
struct EqPath { std::vector<PathElement> elements; };
struct EqJson { nlohmann::json value; };
struct EqBytes { std::span<const std::uint8_t> bytes; };  // the whole BLOB, tag included

using EqualityOperand = std::variant<EqNull, bool, std::int64_t, double, EqString, EqNaN, EqNode,
                                     EqRelationship, EqPath, EqJson, EqBytes>;

[[nodiscard]] Result<EqualityOperand, SqlFunctionError> decode_equality_operand(
    const types::SqlValueRef& arg);

struct OrdNull {};
struct OrdNaN {};
struct OrdIncomparable {};
// A temporal value reduced to its order: the kind, then two keys compared in
// turn (Date: epoch day; LocalTime: nanosecond of day; ZonedTime: UTC
// nanosecond of day; LocalDateTime: epoch day and nanosecond of day;
// ZonedDateTime: the same of the UTC instant).
struct OrdTemporal {
  types::PropertyKind kind;
  std::int64_t major = 0;
  std::int64_t minor = 0;
};
struct OrderingOperand;
struct OrdList { std::vector<OrderingOperand> items; };

// Strings are borrowed (TEXT arguments) or owned (strings inside JSON).
using OrderingVariant = std::variant<OrdNull, bool, std::int64_t, double, OrdNaN, std::string_view,
                                     std::string, OrdTemporal, OrdList, OrdIncomparable>;
struct OrderingOperand : OrderingVariant {
  using OrderingVariant::OrderingVariant;
};

[[nodiscard]] Result<OrderingOperand, SqlFunctionError> decode_ordering_operand(
    const types::SqlValueRef& arg);

// A parsed JSON value as an ordering operand: objects (paths' marker objects
// among them) are incomparable.
OrderingOperand ordering_operand_from_json(const nlohmann::json& value);

struct GraphEntityRef {
  enum class Kind : std::uint8_t { Node = 1, Relationship = 2 };
  Kind kind;
  std::int64_t id;
  bool operator==(const GraphEntityRef&) const = default;
};

inline constexpr std::string_view kNotAnEntityMessage =
    "TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";

// None for NULL; nodes and relationships as objects (tagged or carrying the
// marker key) or as references; anything else fails.
[[nodiscard]] Result<std::optional<GraphEntityRef>, SqlFunctionError> decode_graph_entity_ref(
    const types::SqlValueRef& arg);

// A path's JSON text: its marker object, as inside a list, so that no
// reader takes it for the list of its elements. None for any other value.
std::optional<std::string> path_marker_text(const types::SqlValueRef& arg);

// The canonical JSON text of an argument (NULL gives "null"; a path is its
// marker object) and that text parsed: the view through which lists are read.
[[nodiscard]] Result<std::string, SqlFunctionError> argument_json_text(const types::SqlValueRef& arg);
[[nodiscard]] Result<nlohmann::json, SqlFunctionError> argument_json(const types::SqlValueRef& arg);

}  // namespace nuxo::core
