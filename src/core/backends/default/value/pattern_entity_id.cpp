/*
 * Resolves a run-time value to the id of the node or relationship it stands for, and names value
 * types for error messages. cypher_pattern_entity_id first tries the value as an entity reference;
 * only when that gives no fitting entity does it decode the value generally, to describe it in the
 * error. cypher_type_name picks the name by the decoded alternative and leaves JSON values and
 * tagged bytes to the two helpers, which look inside them.
 */
#include "core/backends/default/value/pattern_entity_id.h"

#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "types/codec/path_marker.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

// A path held as JSON is also an object, so the marker test has to come before an object may be
// called a Map.
std::string_view json_type_name(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null: return "Null";
    case T::boolean: return "Boolean";
    case T::number_integer:
    case T::number_unsigned: return "Integer";
    case T::number_float: return "Float";
    case T::string: return "String";
    case T::array: return "List";
    case T::object: return types::path_marker_elements(value) != nullptr ? "Path" : "Map";
    case T::binary:
    case T::discarded: break;
  }
  return "Any";
}

std::string_view tagged_type_name(std::span<const std::uint8_t> bytes) {
  // Must come before the tag is read, since an empty span has no first byte.
  if (bytes.empty()) return "ByteArray";
  switch (bytes[0]) {
    case types::kBytesTag: return "ByteArray";
    case types::kDateTag: return "Date";
    case types::kLocalTimeTag: return "LocalTime";
    case types::kZonedTimeTag: return "Time";
    case types::kLocalDateTimeTag: return "LocalDateTime";
    case types::kZonedDateTimeTag: return "DateTime";
    case types::kDurationTag: return "Duration";
    case types::kNodeRefBlobTag: return "Node";
    case types::kRelationshipRefBlobTag: return "Relationship";
    case types::kPathRefBlobTag: return "Path";
    default: break;
  }
  return "Any";
}

}  // namespace

std::string_view cypher_type_name(const EqualityOperand& value) {
  // std::visit needs one return type from every handler, hence the explicit string_view: a bare
  // literal would deduce const char*. NaN is a separate alternative but still reports Float. A new
  // alternative of EqualityOperand needs its own handler here.
  return std::visit(ql::Overloaded{
                        [](const EqNull&) -> std::string_view { return "Null"; },
                        [](bool) -> std::string_view { return "Boolean"; },
                        [](std::int64_t) -> std::string_view { return "Integer"; },
                        [](double) -> std::string_view { return "Float"; },
                        [](const EqNaN&) -> std::string_view { return "Float"; },
                        [](const EqString&) -> std::string_view { return "String"; },
                        [](const EqNode&) -> std::string_view { return "Node"; },
                        [](const EqRelationship&) -> std::string_view { return "Relationship"; },
                        [](const EqPath&) -> std::string_view { return "Path"; },
                        [](const EqJson& j) { return json_type_name(j.value); },
                        [](const EqBytes& b) { return tagged_type_name(b.bytes); },
                    },
                    value);
}

// NULL is answered before the wanted kind is looked at, so it never raises the type error,
// whatever entity was asked for.
FunctionResult cypher_pattern_entity_id(SqlArgs args, int entity) {
  if (is_null_argument(args[0])) return types::SqlValue();
  const auto wanted = static_cast<PatternEntity>(entity);
  const auto fits = [wanted](GraphEntityRef::Kind kind) {
    switch (wanted) {
      case PatternEntity::Node: return kind == GraphEntityRef::Kind::Node;
      case PatternEntity::Relationship: return kind == GraphEntityRef::Kind::Relationship;
      case PatternEntity::Any: return true;
    }
    // Reached only when the bound code matches no enumerator; nothing fits then, and every value
    // other than NULL ends in an error.
    return false;
  };
  // References and entity objects; anything else is named by its type.
  if (auto ref = decode_graph_entity_ref(args[0]); ref && *ref && fits((*ref)->kind)) {
    return types::SqlValue((*ref)->id);
  }
  auto value = decode_equality_operand(args[0]);
  if (!value) return Err(std::move(value).error());
  std::string place = "the variable";
  // The place only serves the message, so an argument that is not text keeps the general wording
  // instead of failing.
  if (const auto* text = std::get_if<std::string_view>(&args[1])) place = std::string(*text);
  const std::string_view expected = wanted == PatternEntity::Node           ? "Node"
                                    : wanted == PatternEntity::Relationship ? "Relationship"
                                                                            : "Node or Relationship";
  return Err(function_error(fmt::format("TypeError: Type mismatch: expected {} but was {} for {}", expected,
                                        cypher_type_name(*value), place)));
}

}  // namespace nuxo::core
