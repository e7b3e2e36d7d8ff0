#include "core/backends/default/value/storage_form.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/number_parse.h"
#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/checked_arithmetic.h"
#include "types/codec/storage_refusals.h"
#include "types/codec/temporal_marker.h"
#include "types/json_reader_message.h"
#include "types/list.h"
#include "types/value_error.h"
#include "ql/diagnostics/messages.h"

namespace nuxo::core {
namespace {

using types::ListValue;
using types::ListVariant;
using types::PropertyKind;
using types::PropertyValue;
using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

SqlFunctionError refused_in_list(std::string_view text) { return function_error(types::invalid_list(std::string(text))); }
SqlFunctionError unstorable_in_list(std::string_view what) { return unstorable_value("a list holding " + std::string(what)); }
SqlFunctionError non_finite_refusal() { return function_error(types::non_canonical_value("non-finite floats are not canonical")); }

// The outermost list's elements, in the shape a literal list takes: while
// every present element is a scalar of one kind they are kept as that kind's
// typed list (a few bytes an element, not a PropertyValue); any other element
// turns them into a generic list. Only nulls make a boolean list.
class OutermostList {
 public:
  void add(PropertyValue v) {
    if (!generic_ && add_typed(v)) return;
    if (!generic_) become_generic();
    std::get<ListValue::Generic>(list_).push_back(std::move(v));
  }

  ListValue take() {
    if (!generic_ && !kind_) return ListValue(ListValue::Bools(leading_nulls_));
    return std::move(list_);
  }

 private:
  ListValue list_;
  std::optional<PropertyKind> kind_;  // the typed list's kind, once a non-null came
  std::size_t leading_nulls_ = 0;     // nulls before it
  bool generic_ = false;

  static bool typed_kind(PropertyKind kind) {
    return kind == PropertyKind::Bool || kind == PropertyKind::Integer || kind == PropertyKind::Float ||
           kind == PropertyKind::String;
  }

  template <class Items>
  void start(PropertyKind kind) {
    kind_ = kind;
    list_ = ListValue(Items(leading_nulls_));
  }

  bool add_typed(PropertyValue& v) {
    if (v.kind() == PropertyKind::Null) {
      if (!kind_) {
        ++leading_nulls_;
      } else {
        std::visit([](auto& items) { items.emplace_back(); }, static_cast<ListVariant&>(list_));
      }
      return true;
    }
    if (!kind_) {
      if (!typed_kind(v.kind())) return false;
      switch (v.kind()) {
        case PropertyKind::Bool: start<ListValue::Bools>(v.kind()); break;
        case PropertyKind::Integer: start<ListValue::Int64s>(v.kind()); break;
        case PropertyKind::Float: start<ListValue::Float64s>(v.kind()); break;
        default: start<ListValue::Strings>(v.kind()); break;
      }
    }
    if (v.kind() != *kind_) return false;
    switch (v.kind()) {
      case PropertyKind::Bool: std::get<ListValue::Bools>(list_).emplace_back(std::get<bool>(v)); break;
      case PropertyKind::Integer: std::get<ListValue::Int64s>(list_).emplace_back(std::get<std::int64_t>(v)); break;
      case PropertyKind::Float: std::get<ListValue::Float64s>(list_).emplace_back(std::get<double>(v)); break;
      default: std::get<ListValue::Strings>(list_).emplace_back(std::move(std::get<std::string>(v))); break;
    }
    return true;
  }

  void become_generic() {
    ListValue::Generic elements;
    if (!kind_) {
      elements.resize(leading_nulls_);
    } else {
      std::visit(
          [&](auto& items) {
            elements.reserve(items.size() + 1);
            for (auto& item : items) {
              if constexpr (std::is_same_v<std::decay_t<decltype(item)>, PropertyValue>) {
                elements.push_back(std::move(item));
              } else {
                elements.push_back(item ? PropertyValue(std::move(*item)) : PropertyValue());
              }
            }
          },
          static_cast<ListVariant&>(list_));
    }
    list_ = ListValue(std::move(elements));
    generic_ = true;
  }
};

// Reads run-time JSON into property values: the outermost array takes a
// literal list's shape, nested arrays become generic lists. The first refusal stops the build; an object refused for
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
      if (s == types::kPathMarkerName) entity_ = Entity::Path;
      temporal_ = types::temporal_marker_tag(s);
      if (temporal_) entity_ = Entity::Temporal;
    }
    return add(PropertyValue(std::move(s)));
  }
  bool binary(nlohmann::json::binary_t&) { return true; }  // not produced by JSON text
  bool start_object(std::size_t) {
    if (objects_++ > 0) return true;
    object_at_top_ = !outermost_;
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
    if (!outermost_) {
      outermost_.emplace();
      return true;
    }
    if (open_.size() + 1 >= types::kMaxListDepth) return refuse(refused_in_list("list nesting exceeds 1000 levels"));
    open_.emplace_back();
    return true;
  }
  bool end_array() {
    if (objects_ > 0) return true;
    if (open_.empty()) {
      ListValue done = outermost_->take();
      outermost_.reset();
      return add(PropertyValue(std::move(done)));
    }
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
  // What the marker of the object being refused names: a temporal value in
  // a list is refused as a list element, as outside a map.
  enum class Entity : std::uint8_t { None, Node, Relationship, Path, Temporal };

  std::optional<OutermostList> outermost_;  // the outermost array being read
  std::vector<ListValue::Generic> open_;    // arrays being read inside it, outermost first
  PropertyValue result_;
  std::optional<SqlFunctionError> error_;
  std::size_t objects_ = 0;  // depth inside the object being refused
  bool object_at_top_ = false;
  bool marker_next_ = false;
  Entity entity_ = Entity::None;
  std::optional<std::uint8_t> temporal_;  // the storage tag of a temporal marker's kind

  static SqlFunctionError integer_range(const std::string& token) {
    auto parsed = parse_decimal_i64(token);
    if (!parsed) return std::move(parsed).error();
    return function_error("number too large to fit in target type");
  }

  SqlFunctionError object_refusal() const {
    std::string_view what = types::kMapElement;
    if (entity_ == Entity::Node) what = types::kNodeElement;
    if (entity_ == Entity::Relationship) what = types::kRelationshipElement;
    if (entity_ == Entity::Path) what = types::kPathElement;
    if (entity_ == Entity::Temporal && !object_at_top_ && temporal_) what = *temporal_kind_phrase(*temporal_);
    return object_at_top_ ? unstorable_value(what) : unstorable_in_list(what);
  }

  bool refuse(SqlFunctionError e) {
    error_ = std::move(e);
    return false;
  }

  bool add(PropertyValue v) {
    marker_next_ = false;
    if (objects_ > 0) return true;
    if (!open_.empty()) {
      open_.back().push_back(std::move(v));
    } else if (outermost_) {
      outermost_->add(std::move(v));
    } else {
      result_ = std::move(v);
    }
    return true;
  }
};

// Whether a stored generic list's JSON is already its own storage form, read
// without building its items: an array of items of at least two kinds (a
// nested array counting as a kind of its own) with no object at any depth and
// every number storable. Generic list bytes are only ever written by the list
// encoder, so such a list is stored as it is (a long one is never taken apart
// item by item); any other goes through the full reading, which shapes it or
// refuses it.
class GenericListScan {
 public:
  bool canonical() const { return ok_ && depth_ == 0 && mixed_; }

  bool null() { return item(Kind::Null); }
  bool boolean(bool) { return item(Kind::Bool); }
  bool number_integer(std::int64_t) { return item(Kind::Integer); }
  bool number_unsigned(std::uint64_t u) { return types::checked_signed(u) ? item(Kind::Integer) : fail(); }
  bool number_float(double d, const std::string& raw) {
    if (raw.find_first_of(".eE") == std::string::npos || !std::isfinite(d)) return fail();
    return item(Kind::Float);
  }
  bool string(std::string&) { return item(Kind::String); }
  bool binary(nlohmann::json::binary_t&) { return fail(); }
  bool start_object(std::size_t) { return fail(); }
  bool key(std::string&) { return fail(); }
  bool end_object() { return fail(); }
  bool start_array(std::size_t) {
    if (depth_ == 0 && seen_array_) return fail();  // one outermost array only
    if (depth_ == 1 && !item(Kind::List)) return false;
    if (++depth_ >= types::kMaxListDepth) return fail();
    seen_array_ = true;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return fail(); }

 private:
  enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, List };

  bool item(Kind kind) {
    if (depth_ == 0) return fail();
    if (depth_ > 1 || kind == Kind::Null) return true;
    if (first_ && *first_ != kind) mixed_ = true;
    if (kind == Kind::List) mixed_ = true;
    first_ = first_.value_or(kind);
    return true;
  }
  bool fail() {
    ok_ = false;
    return false;
  }

  bool ok_ = true;
  bool mixed_ = false;
  bool seen_array_ = false;
  std::size_t depth_ = 0;
  std::optional<Kind> first_;
};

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
  return storage_encoded(reader.take_result());
}

}  // namespace

SqlFunctionError unstorable_value(std::string_view what) {
  return function_error(ql::msg::invalid_property_type(what));
}

std::optional<std::string_view> temporal_kind_phrase(std::uint8_t tag) {
  using types::PropertyKind;
  switch (tag) {
    case types::kDateTag: return types::element_phrase(PropertyKind::Date);
    case types::kLocalTimeTag: return types::element_phrase(PropertyKind::LocalTime);
    case types::kZonedTimeTag: return types::element_phrase(PropertyKind::ZonedTime);
    case types::kLocalDateTimeTag: return types::element_phrase(PropertyKind::LocalDateTime);
    case types::kZonedDateTimeTag: return types::element_phrase(PropertyKind::ZonedDateTime);
    case types::kDurationTag: return types::element_phrase(PropertyKind::Duration);
    default: return std::nullopt;
  }
}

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
    case types::kJsonValueBlobTag: return json_storage_form(blob.subspan(1));
    case types::kGenericListTag: {
      const std::string_view text(reinterpret_cast<const char*>(blob.data() + 1), blob.size() - 1);
      GenericListScan scan;
      if (checked_utf8(text) && nlohmann::json::sax_parse(text.begin(), text.end(), &scan) && scan.canonical()) {
        return owned_value(value);
      }
      return json_storage_form(blob.subspan(1));
    }
    case types::kMapJsonBlobTag: return Err(unstorable_value(types::kMapElement));
    case types::kNodeJsonBlobTag:
    case types::kNodeRefBlobTag: return Err(unstorable_value(types::kNodeElement));
    case types::kRelationshipJsonBlobTag:
    case types::kRelationshipRefBlobTag: return Err(unstorable_value(types::kRelationshipElement));
    case types::kPathJsonBlobTag:
    case types::kPathRefBlobTag: return Err(unstorable_value(types::kPathElement));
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
