#include "core/backends/default/value/storage_form.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/checked_arithmetic.h"
#include "types/codec/storage_refusals.h"
#include "types/json_reader_message.h"
#include "types/list.h"
#include "types/value_error.h"

namespace nuxo::core {
namespace {

using types::ListValue;
using types::PropertyKind;
using types::PropertyValue;
using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

SqlFunctionError refused_value(std::string_view text) { return function_error(std::string(text)); }
SqlFunctionError refused_in_list(std::string_view text) { return function_error(types::invalid_list(std::string(text))); }
SqlFunctionError non_finite_refusal() { return function_error(types::non_canonical_value("non-finite floats are not canonical")); }

// Reads run-time JSON into property values: arrays become generic lists,
// at any depth. The first refusal stops the build; an object refused for
// being a map is read on to its end, where its type marker tells a node or
// relationship object apart.
class StorageJsonReader {
 public:
  bool null() { return add(PropertyValue()); }
  bool boolean(bool b) { return add(PropertyValue(b)); }
  bool number_integer(std::int64_t i) { return add(PropertyValue(i)); }
  bool number_unsigned(std::uint64_t u) {
    if (auto i = types::checked_signed(u)) return add(PropertyValue(*i));
    return refuse(integer_range(std::to_string(u)));
  }
  bool number_float(double d, const std::string& raw) {
    // The reader turns integers beyond 64 bits into floats: refuse them.
    if (raw.find_first_of(".eE") == std::string::npos) return refuse(integer_range(raw));
    if (!std::isfinite(d)) return refuse(non_finite_refusal());
    return add(PropertyValue(d));
  }
  bool string(std::string& s) {
    if (marker_next_) {
      marker_next_ = false;
      if (s == "node") entity_ = Entity::Node;
      if (s == "relationship") entity_ = Entity::Relationship;
    }
    return add(PropertyValue(std::move(s)));
  }
  bool binary(nlohmann::json::binary_t&) { return true; }  // not produced by JSON text
  bool start_object(std::size_t) {
    if (objects_++ > 0) return true;
    object_at_top_ = open_.empty();
    return true;
  }
  bool key(std::string& k) {
    marker_next_ = objects_ == 1 && k == types::kTypeMarkerKey;
    return true;
  }
  bool end_object() {
    if (--objects_ > 0) return true;
    error_ = object_refusal();
    return false;
  }
  bool start_array(std::size_t) {
    if (objects_ > 0) return true;
    if (open_.size() >= types::kMaxListDepth) return refuse(refused_in_list("list nesting exceeds 1000 levels"));
    open_.emplace_back();
    return true;
  }
  bool end_array() {
    if (objects_ > 0) return true;
    ListValue::Generic done = std::move(open_.back());
    open_.pop_back();
    return add(PropertyValue(ListValue(std::move(done))));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    // 406: a number beyond the double range, as SQLite writes an infinity.
    constexpr int kNumberOverflow = 406;
    error_ = e.id == kNumberOverflow ? non_finite_refusal() : function_error(types::json_reader_message(e.what()));
    return false;
  }

  std::optional<SqlFunctionError> take_error() { return std::move(error_); }
  PropertyValue take_result() { return std::move(result_); }

 private:
  enum class Entity : std::uint8_t { None, Node, Relationship };

  std::vector<ListValue::Generic> open_;  // arrays being read, outermost first
  PropertyValue result_;
  std::optional<SqlFunctionError> error_;
  std::size_t objects_ = 0;  // depth inside the object being refused
  bool object_at_top_ = false;
  bool marker_next_ = false;
  Entity entity_ = Entity::None;

  static SqlFunctionError integer_range(const std::string& token) {
    auto parsed = parse_decimal_i64(token);
    if (!parsed) return std::move(parsed).error();
    return function_error("number too large to fit in target type");
  }

  SqlFunctionError object_refusal() const {
    if (object_at_top_) {
      if (entity_ == Entity::Node) return refused_value(types::kNodeNotStorable);
      if (entity_ == Entity::Relationship) return refused_value(types::kRelationshipNotStorable);
      return refused_value(types::kMapNotStorable);
    }
    if (entity_ != Entity::None) return refused_in_list(types::kElementNotStorable);
    return refused_in_list(types::kMapInListNotStorable);
  }

  bool refuse(SqlFunctionError e) {
    error_ = std::move(e);
    return false;
  }

  bool add(PropertyValue v) {
    marker_next_ = false;
    if (objects_ > 0) return true;
    if (open_.empty()) {
      result_ = std::move(v);
    } else {
      open_.back().push_back(std::move(v));
    }
    return true;
  }
};

// The shape a literal list of these elements takes: one scalar kind among
// the present elements gives its typed list, none gives a boolean list.
ListValue literal_shape(ListValue::Generic elements) {
  std::optional<PropertyKind> kind;
  for (const PropertyValue& e : elements) {
    if (e.kind() == PropertyKind::Null) continue;
    const bool scalar = e.kind() == PropertyKind::Bool || e.kind() == PropertyKind::Integer ||
                        e.kind() == PropertyKind::Float || e.kind() == PropertyKind::String;
    if (!scalar || (kind && *kind != e.kind())) return ListValue(std::move(elements));
    kind = e.kind();
  }
  const auto typed = [&]<class T, class Payload>(std::vector<std::optional<T>> out, Payload) {
    out.reserve(elements.size());
    for (PropertyValue& e : elements) {
      if (auto* v = std::get_if<Payload>(&e)) {
        out.emplace_back(std::move(*v));
      } else {
        out.emplace_back(std::nullopt);
      }
    }
    return ListValue(std::move(out));
  };
  switch (kind.value_or(PropertyKind::Bool)) {
    case PropertyKind::Integer: return typed(ListValue::Int64s{}, std::int64_t{});
    case PropertyKind::Float: return typed(ListValue::Float64s{}, double{});
    case PropertyKind::String: return typed(ListValue::Strings{}, std::string{});
    default: return typed(ListValue::Bools{}, bool{});
  }
}

Result<SqlValue, SqlFunctionError> storage_encoded(const PropertyValue& value) {
  auto out = types::encode_property_value(value);
  if (!out) return Err(function_error(out.error()));
  return std::move(*out);
}

// The JSON payload of a run-time list (or of a stored generic list).
Result<SqlValue, SqlFunctionError> json_storage_form(Blob payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (auto checked = checked_utf8(text); !checked) return Err(std::move(checked).error());
  StorageJsonReader reader;
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  if (auto e = reader.take_error()) return Err(std::move(*e));
  if (!parsed) return Err(function_error("unreadable JSON"));
  PropertyValue value = reader.take_result();
  if (auto* list = std::get_if<ListValue>(&value)) {
    auto* elements = std::get_if<ListValue::Generic>(list);
    if (elements != nullptr) value = PropertyValue(literal_shape(std::move(*elements)));
  }
  return storage_encoded(value);
}

}  // namespace

Result<SqlValue, SqlFunctionError> property_storage_form(const SqlValueRef& value) {
  switch (value.storage_class()) {
    case SqlStorageClass::Real: return storage_encoded(PropertyValue(std::get<double>(value)));
    case SqlStorageClass::Text: {
      auto checked = checked_utf8(std::get<std::string_view>(value));
      if (!checked) return Err(std::move(checked).error());
      return owned_value(value);
    }
    case SqlStorageClass::Blob: break;
    default: return owned_value(value);
  }
  const Blob blob = std::get<Blob>(value);
  if (blob.size() == 1 && blob[0] <= types::kBoolTrueTag) return owned_value(value);
  if (blob.empty()) return owned_value(value);
  switch (blob[0]) {
    case types::kJsonValueBlobTag:
    case types::kGenericListTag: return json_storage_form(blob.subspan(1));
    case types::kMapJsonBlobTag: return Err(refused_value(types::kMapNotStorable));
    case types::kNodeJsonBlobTag:
    case types::kNodeRefBlobTag: return Err(refused_value(types::kNodeNotStorable));
    case types::kRelationshipJsonBlobTag:
    case types::kRelationshipRefBlobTag: return Err(refused_value(types::kRelationshipNotStorable));
    case types::kPathJsonBlobTag:
    case types::kPathRefBlobTag: return Err(refused_value(types::kPathNotStorable));
    case types::kNanBlobTag: return Err(non_finite_refusal());
    default: return owned_value(value);
  }
}

namespace {

SqlFunctionError bound_refusal(std::string_view key, std::string_view why) {
  return function_error("bound value of key '" + std::string(key) + "' is not storable: " + std::string(why));
}

// Why a host-bound BLOB is no value: it neither decodes with the storage
// codec to its own canonical bytes nor is a form property_storage_form reads
// or refuses itself.
std::optional<std::string> bound_blob_refusal(const SqlValueRef& value) {
  if (value.storage_class() != SqlStorageClass::Blob) return std::nullopt;
  const Blob blob = std::get<Blob>(value);
  if (blob.empty()) return std::string("an empty BLOB is no encoded value");
  const std::uint8_t tag = blob[0];
  const bool read_below = (blob.size() == 1 && tag <= types::kBoolTrueTag) || types::is_runtime_json_tag(tag) ||
                          tag == types::kGenericListTag ||
                          (tag >= types::kNodeRefBlobTag && tag <= types::kNanBlobTag);
  if (read_below) return std::nullopt;
  auto decoded = types::decode_property_blob(blob);
  if (!decoded) return decoded.error().display();
  // Equal values are stored as equal bytes: only the canonical form is.
  auto canonical = types::encode_property_value(*decoded);
  const auto* bytes = canonical ? std::get_if<std::vector<std::uint8_t>>(&*canonical) : nullptr;
  if (bytes == nullptr || !std::equal(bytes->begin(), bytes->end(), blob.begin(), blob.end())) {
    return std::string("the BLOB is not the canonical encoding of its value");
  }
  return std::nullopt;
}

}  // namespace

Result<SqlValue, SqlFunctionError> bound_property_storage_form(const SqlValueRef& value, std::string_view key) {
  if (auto why = bound_blob_refusal(value)) return Err(bound_refusal(key, *why));
  auto stored = property_storage_form(value);
  if (!stored) return Err(bound_refusal(key, stored.error().message));
  return stored;
}

Result<SqlValue, SqlFunctionError> checked_bound_cell(const SqlValueRef& value, std::string_view key) {
  if (auto why = bound_blob_refusal(value)) return Err(bound_refusal(key, *why));
  return owned_value(value);
}

}  // namespace nuxo::core
