/*
 * Decodes SQLite arguments into the operands that equality, ordering and entity lookup work on,
 * and renders an argument as JSON. The decoders branch on storage class first; a BLOB is then
 * tested for being a boolean or empty before its first byte is read as the tag that picks a
 * payload parser. Equality keeps entities and paths as identities, ordering reduces values to
 * comparable keys or to OrdIncomparable, and entity lookup accepts tagged objects, marker objects
 * and references. Stored lists are rendered to JSON and parsed again, so they meet the same code
 * as lists built at run time. Failures travel back as SqlFunctionError.
 */
#include "core/backends/default/value/runtime_args.h"

#include <cmath>
#include <utility>

#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/runtime_json.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/cell/entity_json.h"
#include "types/codec/runtime_format.h"
#include "types/list.h"
#include "types/render/value_json.h"
#include "types/temporal/calendar.h"

namespace nuxo::core {

namespace {

using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

// Lists in property storage format only. A run-time list has kJsonValueBlobTag and is parsed
// straight from its payload, so it must not be added here.
bool is_stored_list_tag(std::uint8_t tag) {
  return tag == types::kGenericListTag || tag == types::kStringListTag || tag == types::kBoolListTag ||
         tag == types::kInt64ListTag || tag == types::kFloat64ListTag;
}

// The canonical JSON of a stored list, parsed.
Result<nlohmann::json, SqlFunctionError> stored_list_json(Blob blob) {
  // The detour through text gives stored lists the same nlohmann::json form as run-time lists,
  // whatever their element encoding.
  auto text = types::render_stored_value_json(SqlValueRef(blob));
  if (!text) return Err(function_error(text.error()));
  return parse_runtime_json(*text);
}

// REQUIRES a blob that is not empty, since the payload parser drops byte 0 unseen. Both callers
// have already matched that byte as a node or relationship tag.
Result<std::int64_t, SqlFunctionError> entity_identity(Blob blob) {
  auto json = parse_runtime_json_payload(blob);
  if (!json) return Err(std::move(json).error());
  if (auto id = json_identity(*json)) return *id;
  return Err(function_error("entity JSON payload is missing identity"));
}

// Takes the array by non-const reference because each element is moved out of it. The caller must
// not read the array's elements afterwards.
std::vector<PathElement> path_elements_of(nlohmann::json& array) {
  std::vector<PathElement> elements;
  elements.reserve(array.size());
  for (auto& element : array) elements.push_back(path_element(std::move(element)));
  return elements;
}

// A payload that parses but is not an array is an error here, because path_elements_of would
// otherwise walk the members of an object as if they were path steps.
Result<std::vector<PathElement>, SqlFunctionError> path_elements(Blob blob) {
  auto json = parse_runtime_json_payload(blob);
  if (!json) return Err(std::move(json).error());
  if (!json->is_array()) return Err(function_error("path JSON payload must be an array"));
  return path_elements_of(*json);
}

// Reduces a stored temporal value to a kind and two integer keys. The kind stays in the operand so
// that a date and a time whose keys happen to be equal can still be told apart.
Result<OrderingOperand, SqlFunctionError> temporal_operand(Blob blob) {
  auto decoded = types::decode_property_blob(blob);
  if (!decoded) return Err(function_error(decoded.error()));
  const types::PropertyValue& v = *decoded;
  const auto kind = v.kind();
  switch (kind) {
    case types::PropertyKind::Date:
      return OrderingOperand(OrdTemporal{kind, types::date_to_epoch_days(std::get<types::DateValue>(v)), 0});
    case types::PropertyKind::LocalTime:
      return OrderingOperand(
          OrdTemporal{kind, types::time_to_nanos_of_day(std::get<types::LocalTimeValue>(v)), 0});
    case types::PropertyKind::ZonedTime:
      // The offset is folded into the key: 12:00+02:00 and 10:00Z are the same UTC time of day and
      // so get the same major key.
      return OrderingOperand(
          OrdTemporal{kind, types::zoned_time_to_utc_nanos(std::get<types::ZonedTimeValue>(v)), 0});
    case types::PropertyKind::LocalDateTime: {
      // The day has to be the major key and the nanoseconds the minor one, as they are compared in
      // turn: day 10 with 5 ns comes before day 11 with 0 ns.
      const auto at = types::datetime_epoch_day_and_nanos(std::get<types::LocalDateTimeValue>(v));
      return OrderingOperand(OrdTemporal{kind, at.day, at.nanos});
    }
    case types::PropertyKind::ZonedDateTime: {
      // Normalised to UTC first, which can move the day: 00:30+02:00 on one day is 22:30 UTC on
      // the day before, so major drops by one.
      const auto at = types::zoned_datetime_to_utc(std::get<types::ZonedDateTimeValue>(v));
      return OrderingOperand(OrdTemporal{kind, at.day, at.nanos});
    }
    default:
      // Kinds without a case above decode correctly but have no order, so they yield an operand
      // and not an error.
      return OrderingOperand(OrdIncomparable{});
  }
}

}  // namespace

// Only a BLOB can be a boolean argument. The SQL integers 0 and 1 give nullopt, which keeps them
// distinct from false and true.
std::optional<bool> boolean_argument(const SqlValueRef& arg) {
  if (const auto* blob = std::get_if<Blob>(&arg)) return boolean_blob(*blob);
  return std::nullopt;
}

// The identity is read before the element is moved, and the move happens only for Other.
// {"id":7,"type":"T"} becomes Relationship 7; {"id":7} alone has neither deciding key and is kept
// whole as Other.
PathElement path_element(nlohmann::json element) {
  if (const auto id = json_identity(element)) {
    if (element.contains("labels")) return PathElement{PathElement::Kind::Node, *id, {}};
    if (element.contains("type")) return PathElement{PathElement::Kind::Relationship, *id, {}};
  }
  return PathElement{PathElement::Kind::Other, 0, std::move(element)};
}

// The order of the BLOB tests matters: boolean, empty, then tag. X'01' is true, while a longer
// blob starting with 01 goes on to the tag tests.
Result<EqualityOperand, SqlFunctionError> decode_equality_operand(const SqlValueRef& arg) {
  switch (arg.storage_class()) {
    case types::SqlStorageClass::Null: return EqualityOperand(EqNull{});
    case types::SqlStorageClass::Integer: return EqualityOperand(std::get<std::int64_t>(arg));
    case types::SqlStorageClass::Real: return EqualityOperand(std::get<double>(arg));
    case types::SqlStorageClass::Text: {
      auto text = checked_utf8(std::get<std::string_view>(arg));
      if (!text) return Err(std::move(text).error());
      return EqualityOperand(EqString{*text});
    }
    case types::SqlStorageClass::Blob: break;
  }
  const Blob blob = std::get<Blob>(arg);
  if (auto b = boolean_blob(blob)) return EqualityOperand(*b);
  // Must stay ahead of the read of blob[0]. An empty BLOB has no tag and is represented by its
  // bytes.
  if (blob.empty()) return EqualityOperand(EqBytes{blob});
  const std::uint8_t tag = blob[0];
  if (tag == types::kNanBlobTag) return EqualityOperand(EqNaN{});
  // Only the identity is kept, so labels, type and properties in the payload play no part in the
  // operand.
  if (tag == types::kNodeJsonBlobTag || tag == types::kRelationshipJsonBlobTag) {
    auto id = entity_identity(blob);
    if (!id) return Err(std::move(id).error());
    if (tag == types::kNodeJsonBlobTag) return EqualityOperand(EqNode{*id});
    return EqualityOperand(EqRelationship{*id});
  }
  if (tag == types::kPathJsonBlobTag) {
    auto elements = path_elements(blob);
    if (!elements) return Err(std::move(elements).error());
    return EqualityOperand(EqPath{std::move(*elements)});
  }
  // Entities and paths are recognised before the EqJson fallback. Otherwise a node taken from a
  // list would become EqJson while the same node passed directly becomes EqNode.
  if (tag == types::kJsonValueBlobTag || tag == types::kMapJsonBlobTag) {
    auto json = parse_runtime_json_payload(blob);
    if (!json) return Err(std::move(json).error());
    // A node or relationship taken out of a list or map is that entity.
    if (types::is_node_entity_json(*json)) return EqualityOperand(EqNode{*types::entity_identity(*json)});
    if (types::is_relationship_entity_json(*json)) {
      // types::entity_identity reads parsed JSON, unlike the local function of that name, which
      // takes a BLOB. The dereference relies on the predicate above accepting only objects that
      // have an identity.
      return EqualityOperand(EqRelationship{*types::entity_identity(*json)});
    }
    // So is a path, by its marker object.
    if (types::path_marker_elements(*json) != nullptr) {
      // path_marker_elements gives read-only access, so the array is looked up again under "value"
      // to let its elements be moved out.
      return EqualityOperand(EqPath{path_elements_of((*json)["value"])});
    }
    return EqualityOperand(EqJson{std::move(*json)});
  }
  if (is_stored_list_tag(tag)) {
    auto json = stored_list_json(blob);
    if (!json) return Err(std::move(json).error());
    return EqualityOperand(EqJson{std::move(*json)});
  }
  // Every remaining tag ends here, stored temporal values and entity references among them. The
  // operand borrows the argument's bytes.
  return EqualityOperand(EqBytes{blob});
}

// Recurses once per array level. The depth is bounded because parse_runtime_json refuses text
// nested deeper than kMaxRuntimeJsonDepth; JSON from another source needs a bound of its own.
OrderingOperand ordering_operand_from_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return OrdNull{};
    case Type::boolean: return value.get<bool>();
    case Type::number_integer:
    case Type::number_unsigned:
      // An unsigned number above the int64 maximum cannot be held as an integer and becomes a
      // double: 9223372036854775807 stays an integer, 9223372036854775808 does not.
      if (auto i = json_int64(value)) return *i;
      return value.get<double>();
    case Type::number_float: return value.get<double>();
    // Copied into an owned string, because decode_ordering_operand destroys the parsed JSON on
    // return and a view into it would dangle.
    case Type::string: return value.get<std::string>();
    case Type::array: {
      OrdList list;
      list.items.reserve(value.size());
      for (const auto& element : value) list.items.push_back(ordering_operand_from_json(element));
      return list;
    }
    case Type::object:
      // A temporal value's marker object orders as that value.
      if (auto blob = json_temporal_marker_blob(value)) {
        // This function has no error channel, so a marker whose blob fails to decode falls through
        // to OrdIncomparable.
        auto temporal = temporal_operand(*blob);
        if (temporal) return std::move(*temporal);
      }
      return OrdIncomparable{};
    default: return OrdIncomparable{};  // binary, which text never yields
  }
}

Result<OrderingOperand, SqlFunctionError> decode_ordering_operand(const SqlValueRef& arg) {
  switch (arg.storage_class()) {
    case types::SqlStorageClass::Null: return OrderingOperand(OrdNull{});
    case types::SqlStorageClass::Integer: return OrderingOperand(std::get<std::int64_t>(arg));
    case types::SqlStorageClass::Real: {
      const double d = std::get<double>(arg);
      // NaN gets its own alternative, so that code working on the operand can see it by type and
      // need not rely on comparisons, which are false for NaN.
      if (std::isnan(d)) return OrderingOperand(OrdNaN{});
      return OrderingOperand(d);
    }
    case types::SqlStorageClass::Text: {
      auto text = checked_utf8(std::get<std::string_view>(arg));
      if (!text) return Err(std::move(text).error());
      return OrderingOperand(*text);
    }
    case types::SqlStorageClass::Blob: break;
  }
  const Blob blob = std::get<Blob>(arg);
  if (auto b = boolean_blob(blob)) return OrderingOperand(*b);
  if (blob.empty()) return OrderingOperand(OrdIncomparable{});
  const std::uint8_t tag = blob[0];
  if (tag == types::kNanBlobTag) return OrderingOperand(OrdNaN{});
  // Relies on the temporal tags forming one unbroken range from kDateTag to kDurationTag. A tag of
  // another sort placed between them would be sent to the temporal decoder.
  if (tag >= types::kDateTag && tag <= types::kDurationTag) return temporal_operand(blob);
  if (tag == types::kJsonValueBlobTag) {
    auto json = parse_runtime_json_payload(blob);
    if (!json) return Err(std::move(json).error());
    return ordering_operand_from_json(*json);
  }
  if (is_stored_list_tag(tag)) {
    auto json = stored_list_json(blob);
    if (!json) return Err(std::move(json).error());
    return ordering_operand_from_json(*json);
  }
  // Maps, nodes, relationships and paths arrive here by tag alone. Their payload is not parsed, so
  // malformed JSON in one of them raises no error in an ordering.
  return OrderingOperand(OrdIncomparable{});
}

// Three outcomes must be kept apart: an error, a successful empty optional for NULL, and a
// successful reference.
Result<std::optional<GraphEntityRef>, SqlFunctionError> decode_graph_entity_ref(const SqlValueRef& arg) {
  using Kind = GraphEntityRef::Kind;
  if (arg.storage_class() == types::SqlStorageClass::Null) return std::optional<GraphEntityRef>();
  const Blob* blob = std::get_if<Blob>(&arg);
  // Booleans are refused before the tag is read, since their single byte is a value and not a tag.
  if (blob == nullptr || blob->empty() || boolean_blob(*blob)) {
    return Err(function_error(std::string(kNotAnEntityMessage)));
  }
  const std::uint8_t tag = (*blob)[0];
  if (tag == types::kNodeJsonBlobTag || tag == types::kRelationshipJsonBlobTag) {
    auto id = entity_identity(*blob);
    if (!id) return Err(std::move(id).error());
    const Kind kind = tag == types::kNodeJsonBlobTag ? Kind::Node : Kind::Relationship;
    return std::optional<GraphEntityRef>(GraphEntityRef{kind, *id});
  }
  if (tag == types::kNodeRefBlobTag || tag == types::kRelationshipRefBlobTag) {
    // A reference carries its id as decimal text after the tag: the tag byte followed by the
    // characters 42 gives id 42.
    auto text = checked_utf8(blob_bytes_text(blob->subspan(1)));
    if (!text) return Err(std::move(text).error());
    auto id = parse_decimal_i64(*text);
    if (!id) return Err(std::move(id).error());
    const Kind kind = tag == types::kNodeRefBlobTag ? Kind::Node : Kind::Relationship;
    return std::optional<GraphEntityRef>(GraphEntityRef{kind, *id});
  }
  // Starts out as the not-an-entity error, so a tag that neither branch below handles fails with
  // that message. A payload that is parsed replaces it with the JSON or with the parser's own
  // error.
  Result<nlohmann::json, SqlFunctionError> json = Err(function_error(std::string(kNotAnEntityMessage)));
  if (tag == types::kJsonValueBlobTag || tag == types::kMapJsonBlobTag || tag == types::kPathJsonBlobTag) {
    json = parse_runtime_json_payload(*blob);
  } else if (is_stored_list_tag(tag)) {
    json = stored_list_json(*blob);
  }
  if (!json) return Err(std::move(json).error());
  // A map counts as an entity only with both a marker string and an integer identity. {"id":5}
  // without the marker is refused, and so is a list, although it parsed without error.
  if (json->is_object()) {
    const auto marker = json->find(types::kTypeMarkerKey);
    const auto id = json_identity(*json);
    if (marker != json->end() && marker->is_string() && id) {
      if (*marker == "node") return std::optional<GraphEntityRef>(GraphEntityRef{Kind::Node, *id});
      if (*marker == "relationship") {
        return std::optional<GraphEntityRef>(GraphEntityRef{Kind::Relationship, *id});
      }
    }
  }
  return Err(function_error(std::string(kNotAnEntityMessage)));
}

// The text is returned only when append_path_marker_json reports success, so whatever a failed
// call may have left in it is dropped.
std::optional<std::string> path_marker_text(const SqlValueRef& arg) {
  const Blob* blob = std::get_if<Blob>(&arg);
  std::string text;
  if (blob == nullptr || !types::append_path_marker_json(text, *blob)) return std::nullopt;
  return text;
}

Result<std::string, SqlFunctionError> argument_json_text(const SqlValueRef& arg) {
  // Text read as text fails with the standard UTF-8 message, not the
  // renderer's own.
  std::string_view raw_text;
  if (const auto* t = std::get_if<std::string_view>(&arg)) raw_text = *t;
  // For a run-time JSON blob the check covers the bytes after the tag, as the tag itself is not
  // text. Other arguments leave raw_text empty, which passes.
  if (const Blob* b = std::get_if<Blob>(&arg); b != nullptr && !b->empty() && types::is_runtime_json_tag((*b)[0])) {
    raw_text = blob_bytes_text(b->subspan(1));
  }
  if (auto checked = checked_utf8(raw_text); !checked) return Err(std::move(checked).error());
  // Has to come before the general rendering, which would otherwise handle the path without its
  // marker object.
  if (auto marker = path_marker_text(arg)) return std::move(*marker);
  auto text = types::render_stored_value_json(arg);
  if (!text) return Err(function_error(text.error()));
  return std::move(*text);
}

// Goes through the rendered text on purpose: the parse applies the UTF-8 and nesting checks to
// every kind of argument.
Result<nlohmann::json, SqlFunctionError> argument_json(const SqlValueRef& arg) {
  auto text = argument_json_text(arg);
  if (!text) return Err(std::move(text).error());
  return parse_runtime_json(*text);
}

}  // namespace nuxo::core
