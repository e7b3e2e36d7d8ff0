/*
 * Converts list values to tagged byte strings and back, and gives uniform access to list elements.
 * Encoding picks a path by list shape: bool, int64 and float64 lists become a fixed header with
 * packed values, while generic and string lists go through JsonWriter as JSON text. Decoding picks
 * by the first byte: packed lists are measured against their header before any element is read,
 * and JSON lists are fed as parser events to a reader class that builds the result. The span and
 * vector encoders produce the same bytes from plain elements without first building a ListValue.
 */
#include "types/list.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "types/checked_arithmetic.h"
#include "types/json_reader_message.h"
#include "types/json_writer.h"
#include "types/little_endian.h"

namespace nuxo::types {
namespace {

// One tag byte plus two 4-byte counts.
constexpr std::size_t kTypedHeaderSize = 9;
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

constexpr const char kNonFinite[] = "non-finite floats are not canonical";
constexpr const char kTooDeep[] = "list nesting exceeds 1000 levels";

// Rounds up to whole bytes: 0 items need 0 bytes, 8 need 1 and 9 need 2.
std::uint64_t bitmap_size(std::uint64_t n) { return (n + 7) / 8; }

// Lowest bit first: j = 10 reads bit 2 of byte 1. The caller must ensure that the bitmap covers j.
bool bit_at(const std::uint8_t* bitmap, std::size_t j) { return (bitmap[j / 8] >> (j % 8)) & 1; }

// ---- typed lists ----------------------------------------------------------

template <class T>
Result<ByteString, ValueError> encode_typed(std::uint8_t tag, const std::vector<std::optional<T>>& items) {
  const std::uint64_t n = items.size();
  std::uint64_t k = 0;
  for (const auto& item : items) k += item.has_value() ? 0 : 1;
  // Both counts are stored as 32 bits. Checking n covers k as well, since k cannot exceed n.
  if (n > kMaxU32) return Err(invalid_list("list length exceeds u32::MAX"));
  if constexpr (std::is_same_v<T, double>) {
    // Nulls are skipped here: they are stored as 0.0 and marked absent in the validity bitmap.
    for (const auto& item : items) {
      if (item && !std::isfinite(*item)) return Err(non_canonical_value("non-finite float in Float64 list"));
    }
  }

  // For the int64 list [7, null, 9], n = 3 and k = 1, so v = 1 and p = 24. The validity byte is
  // 0x05 (bits 0 and 2), and the whole output is 9 + 1 + 24 = 34 bytes.
  const std::uint64_t v = k != 0 ? bitmap_size(n) : 0;
  const std::uint64_t p = std::is_same_v<T, bool> ? bitmap_size(n) : 8 * n;
  ByteString out;
  out.reserve(kTypedHeaderSize + v + p);
  out.push_back(tag);
  put_le(out, static_cast<std::uint32_t>(n));
  put_le(out, static_cast<std::uint32_t>(k));
  if (k != 0) {
    const std::size_t at = out.size();
    out.resize(at + v, 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (items[j]) out[at + j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
    }
  }
  if constexpr (std::is_same_v<T, bool>) {
    const std::size_t at = out.size();
    // Zero-filled first, so the loop only sets bits for true elements; false, null and the spare
    // bits of the last byte stay 0.
    out.resize(at + p, 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (items[j].value_or(false)) out[at + j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
    }
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    for (const auto& item : items) put_le(out, static_cast<std::uint64_t>(item.value_or(0)));
  } else {
    // The bit pattern is stored rather than a converted number, so -0.0 keeps its sign.
    for (const auto& item : items) put_le(out, std::bit_cast<std::uint64_t>(item.value_or(0.0)));
  }
  return out;
}

// encode_typed of a list without nulls: `at(j)` is element j.
template <class T, class At>
Result<ByteString, ValueError> encode_dense(std::uint8_t tag, std::size_t size, At at) {
  // Elements come through a callable because std::vector<bool> is bit-packed and cannot be viewed
  // as a span of bool. The layout must stay in step with encode_typed, since decode_typed reads
  // both.
  const std::uint64_t n = size;
  if (n > kMaxU32) return Err(invalid_list("list length exceeds u32::MAX"));
  const std::uint64_t p = std::is_same_v<T, bool> ? bitmap_size(n) : 8 * n;
  ByteString out;
  out.reserve(kTypedHeaderSize + p);
  out.push_back(tag);
  put_le(out, static_cast<std::uint32_t>(n));
  // A null count of zero also says that no validity bitmap follows, so the values start right
  // after the header.
  put_le(out, static_cast<std::uint32_t>(0));
  if constexpr (std::is_same_v<T, bool>) {
    out.resize(kTypedHeaderSize + p, 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (at(j)) out[kTypedHeaderSize + j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
    }
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    for (std::size_t j = 0; j < n; ++j) put_le(out, static_cast<std::uint64_t>(at(j)));
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      // Checked while writing, unlike in encode_typed; the partly filled buffer is simply dropped
      // on refusal.
      if (!std::isfinite(at(j))) return Err(non_canonical_value("non-finite float in Float64 list"));
      put_le(out, std::bit_cast<std::uint64_t>(at(j)));
    }
  }
  return out;
}

// Works on the whole input, tag included, and accepts exactly the length its header implies. An
// int64 list with n = 3 and k = 1 needs 34 bytes: 33 is Truncated and 35 is NonCanonical with the
// `trailing` text. Once that check passes, the element loop needs no bounds tests.
template <class T>
Result<ListValue, CodecError> decode_typed(std::span<const std::uint8_t> bytes, const char* trailing) {
  // Must come first, because the two counts are read from bytes 1 to 8.
  if (bytes.size() < kTypedHeaderSize) return Err(codec_error(CodecErrorKind::Truncated));
  const std::uint64_t n = get_le<std::uint32_t>(bytes.data() + 1);
  const std::uint64_t k = get_le<std::uint32_t>(bytes.data() + 5);
  const std::uint64_t v = k != 0 ? bitmap_size(n) : 0;
  const std::uint64_t p = std::is_same_v<T, bool> ? bitmap_size(n) : 8 * n;
  const std::uint64_t need = kTypedHeaderSize + v + p;  // at most 9 + 2^29 + 2^35: no overflow
  if (bytes.size() < need) return Err(codec_error(CodecErrorKind::Truncated));
  if (bytes.size() > need) return Err(codec_error(CodecErrorKind::NonCanonical, trailing));

  // A null pointer here means that no bitmap was stored and all elements are present.
  const std::uint8_t* validity = k != 0 ? bytes.data() + kTypedHeaderSize : nullptr;
  const std::uint8_t* values = bytes.data() + kTypedHeaderSize + v;
  std::vector<std::optional<T>> items;
  items.reserve(n);  // n is bounded by the length checked above
  for (std::size_t j = 0; j < n; ++j) {
    if (validity && !bit_at(validity, j)) {
      items.emplace_back();
    } else if constexpr (std::is_same_v<T, bool>) {
      items.emplace_back(bit_at(values, j));
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      items.emplace_back(static_cast<std::int64_t>(get_le<std::uint64_t>(values + 8 * j)));
    } else {
      items.emplace_back(std::bit_cast<double>(get_le<std::uint64_t>(values + 8 * j)));
    }
  }
  return ListValue(std::move(items));
}

// ---- JSON-backed lists ----------------------------------------------------

Status<ValueError> list_to_json(JsonWriter& w, const ListValue& list, std::size_t depth);

// Writes one element of a generic list, at any depth.
Status<ValueError> list_element_to_json(JsonWriter& w, const PropertyValueRef& element, std::size_t depth) {
  // Serves generic and string lists alike, because list_elements presents both as the same kind of
  // view.
  switch (element.kind()) {
    case PropertyKind::Null: w.null(); return {};
    case PropertyKind::Bool: w.boolean(std::get<bool>(element)); return {};
    case PropertyKind::Integer: w.integer(std::get<std::int64_t>(element)); return {};
    case PropertyKind::Float: {
      const double d = std::get<double>(element);
      // JsonWriter would refuse this number too, but only as a recorded failure; returning here
      // gives the caller a non-canonical error instead of the general writer message.
      if (!std::isfinite(d)) return Err(non_canonical_value(kNonFinite));
      w.number(d);
      return {};
    }
    // Invalid UTF-8 is not returned from here. It stays recorded in the writer until
    // encode_json_list asks w.ok().
    case PropertyKind::String: w.string(std::get<std::string_view>(element)); return {};
    case PropertyKind::List:
      // `depth` is the level of the list holding this element. At 1000 a nested list would be
      // level 1001, so it is refused before the recursion into list_to_json goes deeper.
      if (depth >= kMaxListDepth) return Err(invalid_list(kTooDeep));
      return list_to_json(w, *std::get<const ListValue*>(element), depth + 1);
    case PropertyKind::Date:
    case PropertyKind::LocalTime:
    case PropertyKind::ZonedTime:
    case PropertyKind::LocalDateTime:
    case PropertyKind::ZonedDateTime:
    case PropertyKind::Duration:
    case PropertyKind::Point:
    case PropertyKind::Geometry:
    case PropertyKind::Geography:
    case PropertyKind::Vector:
    case PropertyKind::Bytes:
      break;
  }
  return Err(invalid_list("generic JSON-backed lists only support JSON-compatible property values"));
}

// `depth` is the nesting level of `list` (1 for the outermost).
Status<ValueError> list_to_json(JsonWriter& w, const ListValue& list, std::size_t depth) {
  w.begin_array();
  for (PropertyValueRef element : list_elements(list)) {
    if (auto s = list_element_to_json(w, element, depth); !s) return s;
  }
  w.end_array();
  return {};
}

// Looks at two sources of failure in turn: errors returned by the traversal, then those recorded
// by the writer, which get `writer_failure` as their text. On either one the JSON built so far is
// discarded.
Result<ByteString, ValueError> encode_json_list(std::uint8_t tag, const ListValue& list, const char* writer_failure) {
  std::string json;
  json.reserve(128);
  JsonWriter w(json);
  if (auto s = list_to_json(w, list, 1); !s) return Err(std::move(s).error());
  if (!w.ok()) return Err(invalid_list(writer_failure));
  ByteString out;
  out.reserve(json.size() + 1);
  out.push_back(tag);
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

// Event handler base for the JSON-backed list readers. The first refusal of
// the content is kept and building stops, but the reader runs on so that a
// syntax error anywhere in the text wins, as if the text were parsed first.
class ListReaderBase {
 public:
  bool binary(nlohmann::json::binary_t&) { return true; }  // not produced by JSON text
  bool key(std::string&) { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    syntax_error_ = CodecError{CodecErrorKind::InvalidJson, json_reader_message(e.what()), 0};
    // Stops the parser; no more events arrive after a syntax error.
    return false;
  }

  // The outcome once the reader has finished.
  std::optional<CodecError> error() {
    // The syntax error takes precedence: `[{}, 1` is reported as InvalidJson for its missing
    // bracket, not as InvalidList for the map. The stored error is moved out, so call this once.
    if (syntax_error_) return std::move(syntax_error_);
    return std::move(refusal_);
  }

 protected:
  bool refuse(CodecErrorKind kind, std::string text) {
    if (!refusal_) refusal_ = CodecError{kind, std::move(text), 0};
    return true;  // keep reading for syntax errors
  }
  bool refused() const { return refusal_.has_value(); }

 private:
  std::optional<CodecError> syntax_error_;
  std::optional<CodecError> refusal_;
};

// Builds a generic list; nested arrays become generic lists.
class GenericListReader : public ListReaderBase {
 public:
  bool null() { return add(PropertyValue()); }
  bool boolean(bool b) { return add(PropertyValue(b)); }
  bool number_integer(std::int64_t i) { return add(PropertyValue(i)); }
  // The parser reports non-negative integers here and negative ones through number_integer, so an
  // ordinary 5 takes this path. A value too large for int64, such as 9223372036854775808, becomes
  // a double.
  bool number_unsigned(std::uint64_t u) {
    if (auto i = checked_signed(u)) return add(PropertyValue(*i));
    return add(PropertyValue(static_cast<double>(u)));
  }
  bool number_float(double d, const std::string&) { return add(PropertyValue(d)); }
  bool string(std::string& s) { return add(PropertyValue(std::move(s))); }
  bool start_object(std::size_t) {
    // With no array open, the object is the whole payload, which gets a different message from a
    // map inside a list. Both cases refuse, so the object's contents are ignored by add() and
    // end_object has nothing to undo.
    if (open_.empty()) return refuse_not_array();
    return refuse(CodecErrorKind::InvalidList, "maps are not part of the persisted property-value contract");
  }
  bool end_object() { return true; }
  bool start_array(std::size_t) {
    // After a refusal open_ no longer follows the parser's nesting. end_array must skip too, or it
    // would pop a list whose own bracket has not closed.
    if (refused()) return true;
    // Allows 1000 open arrays and refuses the next, the same limit as in list_element_to_json.
    if (open_.size() >= kMaxListDepth) return refuse(CodecErrorKind::InvalidList, kTooDeep);
    open_.emplace_back();
    return true;
  }
  bool end_array() {
    if (refused()) return true;
    // In `[1,[2]]` the inner bracket moves [2] to the end of the outer list; the outer bracket
    // then empties open_ and the finished list becomes result_.
    ListValue::Generic done = std::move(open_.back());
    open_.pop_back();
    if (open_.empty()) {
      result_ = ListValue(std::move(done));
    } else {
      open_.back().emplace_back(ListValue(std::move(done)));
    }
    return true;
  }

  // Meaningful only after a successful parse with no error; read_json_list checks both first.
  ListValue take_result() { return std::move(result_); }

 private:
  bool refuse_not_array() {
    return refuse(CodecErrorKind::InvalidList, "generic list payload must be a JSON array");
  }
  bool add(PropertyValue v) {
    if (refused()) return true;
    // No open array means that the payload is a bare scalar such as `5`.
    if (open_.empty()) return refuse_not_array();
    open_.back().push_back(std::move(v));
    return true;
  }

  std::vector<ListValue::Generic> open_;  // arrays being read, outermost first
  ListValue result_;
};

// Builds a string list: one array of strings and nulls.
class StringListReader : public ListReaderBase {
 public:
  bool null() { return value("null", std::nullopt, true); }
  bool boolean(bool) { return value("boolean"); }
  bool number_integer(std::int64_t) { return value("number"); }
  bool number_unsigned(std::uint64_t) { return value("number"); }
  bool number_float(double, const std::string&) { return value("number"); }
  bool string(std::string& s) { return value("string", std::move(s), true); }
  bool start_object(std::size_t) {
    // At depth 0 this refuses the payload, at depth 1 the element. The depth rises in either case
    // so that end_object stays balanced.
    value("object");
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    // The outermost array is the list itself, so only deeper ones are reported as elements.
    if (depth_ != 0) value("array");
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }

  ListValue take_result() { return ListValue(std::move(items_)); }

 private:
  // Judges each value by the depth at which it appears. In `["a", [1]]`, "a" is stored at depth 1,
  // the inner array is refused there and raises the depth to 2, and the 1 is then ignored.
  // `element` is true only for strings and nulls, the permitted elements; `what` names other kinds
  // in the message.
  bool value(const char* what, std::optional<std::string> s = std::nullopt, bool element = false) {
    if (depth_ == 0) return refuse(CodecErrorKind::InvalidJson, "string list payload must be a JSON array");
    if (depth_ > 1) return true;  // inside an element already refused
    if (!element) {
      return refuse(CodecErrorKind::InvalidJson,
                    std::string("string list element must be a string or null, found ") + what);
    }
    // Parsing continues after a refusal, but storing more strings would be pointless since the
    // result will not be used.
    if (!refused()) items_.push_back(std::move(s));
    return true;
  }

  std::size_t depth_ = 0;
  ListValue::Strings items_;
};

// Drives either reader over the text after the tag. The order matters: the reader's own error is
// more specific than the parse flag, and a refusal leaves that flag true, so checking `parsed`
// alone would accept refused content.
template <class Reader>
Result<ListValue, CodecError> read_json_list(std::span<const std::uint8_t> json) {
  Reader reader;
  const auto* begin = reinterpret_cast<const char*>(json.data());
  const bool parsed = nlohmann::json::sax_parse(begin, begin + json.size(), &reader);
  if (auto e = reader.error()) return Err(std::move(*e));
  if (!parsed) return Err(codec_error(CodecErrorKind::InvalidJson, "unreadable JSON"));
  return reader.take_result();
}

}  // namespace

Result<ByteString, ValueError> encode_list_payload(const ListValue& list) {
  switch (list.shape()) {
    case ListShape::Generic:
      return encode_json_list(kGenericListTag, list, "failed to encode generic list");
    case ListShape::String:
      return encode_json_list(kStringListTag, list, "failed to encode string list");
    case ListShape::Bool: return encode_typed(kBoolListTag, std::get<ListValue::Bools>(list));
    case ListShape::Int64: return encode_typed(kInt64ListTag, std::get<ListValue::Int64s>(list));
    case ListShape::Float64: return encode_typed(kFloat64ListTag, std::get<ListValue::Float64s>(list));
  }
  return Err(invalid_list("unknown list shape"));
}

Result<ByteString, ValueError> encode_bool_list(const std::vector<bool>& items) {
  return encode_dense<bool>(kBoolListTag, items.size(), [&](std::size_t j) -> bool { return items[j]; });
}

Result<ByteString, ValueError> encode_int64_list(std::span<const std::int64_t> items) {
  return encode_dense<std::int64_t>(kInt64ListTag, items.size(), [&](std::size_t j) { return items[j]; });
}

Result<ByteString, ValueError> encode_float64_list(std::span<const double> items) {
  return encode_dense<double>(kFloat64ListTag, items.size(), [&](std::size_t j) { return items[j]; });
}

Result<ByteString, ValueError> encode_string_list(std::span<const std::string> items) {
  // The tag goes into the text buffer first and the writer appends behind it. The list ["a"] thus
  // becomes byte 0x31 followed by `["a"]`.
  std::string json(1, static_cast<char>(kStringListTag));
  JsonWriter w(json);
  w.begin_array();
  for (const std::string& item : items) w.string(item);
  w.end_array();
  // Strings with invalid UTF-8 surface here, after the loop, because w.string only records the
  // failure.
  if (!w.ok()) return Err(invalid_list("failed to encode string list"));
  return ByteString(json.begin(), json.end());
}

Result<ListValue, CodecError> decode_list_payload(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Err(codec_error(CodecErrorKind::EmptyInput));
  switch (bytes[0]) {
    // The JSON readers get the bytes after the tag, while decode_typed gets them all because its
    // offsets count the tag.
    case kGenericListTag: return read_json_list<GenericListReader>(bytes.subspan(1));
    case kStringListTag: return read_json_list<StringListReader>(bytes.subspan(1));
    case kBoolListTag: return decode_typed<bool>(bytes, "trailing bytes after BoolList");
    case kInt64ListTag: return decode_typed<std::int64_t>(bytes, "trailing bytes after Int64List");
    case kFloat64ListTag: return decode_typed<double>(bytes, "trailing bytes after Float64List");
    default: return Err(unexpected_tag("list tag", bytes[0]));
  }
}

PropertyValueRef list_element(const ListValue& list, std::size_t index) {
  switch (list.shape()) {
    case ListShape::Generic: return property_value_ref(std::get<ListValue::Generic>(list)[index]);
    case ListShape::String: {
      const auto& item = std::get<ListValue::Strings>(list)[index];
      if (!item) return PropertyValueRef();
      // The view points into the string held by the list, so changing or destroying that string
      // invalidates it.
      return PropertyValueRef(std::in_place_type<std::string_view>, *item);
    }
    case ListShape::Bool: {
      const auto& item = std::get<ListValue::Bools>(list)[index];
      if (!item) return PropertyValueRef();
      return PropertyValueRef(std::in_place_type<bool>, *item);
    }
    case ListShape::Int64: {
      const auto& item = std::get<ListValue::Int64s>(list)[index];
      if (!item) return PropertyValueRef();
      return PropertyValueRef(std::in_place_type<std::int64_t>, *item);
    }
    case ListShape::Float64: {
      const auto& item = std::get<ListValue::Float64s>(list)[index];
      if (!item) return PropertyValueRef();
      return PropertyValueRef(std::in_place_type<double>, *item);
    }
  }
  return PropertyValueRef();
}

}  // namespace nuxo::types
