/*
 * Turns one slot of an Arrow array view into an SQL value. Scalars are read straight from the
 * value buffers, lists become typed property lists that pass through the property codec, and
 * structs and maps are rendered recursively as JSON text behind a one-byte tag. Two index spaces
 * run through the code: a slot index relative to the view, which is_null and arrowv_slice take,
 * and a physical index with the view's offset added, which the loaders take. Mixing them reads the
 * wrong slot as soon as a view has a non-zero offset.
 */
#include "core/arrow/arrow_value.h"

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "core/arrow/arrow_messages.h"
#include "types/codec/property_codec.h"
#include "types/codec/runtime_format.h"
#include "types/json_writer.h"
#include "types/property_value.h"
#include "types/utf8.h"

namespace nuxo::core {

namespace {

using types::SqlValue;

constexpr std::int64_t kArrowvInt64Max = INT64_MAX;

// The index counts elements, not bytes: physical 3 with a 4-byte T reads from byte 12. The memcpy
// keeps the read valid when the buffer is not aligned for T.
template <typename T>
T arrowv_load(const std::uint8_t* base, std::int64_t physical) {
  T v;
  std::memcpy(&v, base + physical * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
  return v;
}

// Narrow values are sign-extended by the return conversion, so an 8-bit 0xFF gives -1. Any width
// other than 8, 16 or 32 is read as 64 bits.
std::int64_t arrowv_signed(const ArrowArrayView& a, std::int64_t p) {
  switch (a.type->bit_width) {
    case 8: return arrowv_load<std::int8_t>(a.values, p);
    case 16: return arrowv_load<std::int16_t>(a.values, p);
    case 32: return arrowv_load<std::int32_t>(a.values, p);
    default: return arrowv_load<std::int64_t>(a.values, p);
  }
}

// Unsigned counterpart with zero extension: an 8-bit 0xFF gives 255.
std::uint64_t arrowv_unsigned(const ArrowArrayView& a, std::int64_t p) {
  switch (a.type->bit_width) {
    case 8: return arrowv_load<std::uint8_t>(a.values, p);
    case 16: return arrowv_load<std::uint16_t>(a.values, p);
    case 32: return arrowv_load<std::uint32_t>(a.values, p);
    default: return arrowv_load<std::uint64_t>(a.values, p);
  }
}

double arrowv_float(const ArrowArrayView& a, std::int64_t p) {
  if (a.type->kind == ArrowKind::Float32) return static_cast<double>(arrowv_load<float>(a.values, p));
  return arrowv_load<double>(a.values, p);
}

// Bits are packed from the least significant end, so physical slot 10 is bit 2 of byte 1.
bool arrowv_bool(const ArrowArrayView& a, std::int64_t p) { return ((a.values[p >> 3] >> (p & 7)) & 1) != 0; }

struct ArrowvSlice {
  // Half-open bounds, counted in child slots for lists and maps and in bytes for text and binary.
  std::int64_t begin;
  std::int64_t end;
};

// The [begin, end) range of variable-width slot i, checked against `limit`
// (the child's length for lists; no limit for bytes, whose buffer size the
// importer checked).
Result<ArrowvSlice, std::string> arrowv_slice(const ArrowArrayView& a, std::int64_t i,
                                              std::optional<std::int64_t> limit) {
  // Reads two neighbouring offsets, so the last slot needs one offset entry more than there are
  // slots.
  const std::int64_t p = a.offset + i;
  const ArrowvSlice s{a.offset_at(p), a.offset_at(p + 1)};
  // Equal bounds pass and mean an empty value; only a negative or backward range is refused when
  // there is no limit.
  if (s.begin < 0 || s.end < s.begin || (limit && s.end > *limit)) return Err(std::string(msg::kArrowSliceOutOfRange));
  return s;
}

// The view borrows the array's buffer. The array's own offset is not added again, since it was
// already applied when the slice was looked up.
std::string_view arrowv_bytes(const ArrowvSlice& s, const ArrowArrayView& a) {
  return std::string_view(reinterpret_cast<const char*>(a.values) + s.begin, static_cast<std::size_t>(s.end - s.begin));
}

// A nested conversion failure; `json_write` marks a JSON writer refusal, which
// the enclosing struct or map reports under its own prefix.
struct ArrowvJsonFault {
  // Cleared once a struct or map has added its prefix, so outer levels pass the message on and it
  // is prefixed only once.
  bool json_write = false;
  std::string message;
};

// Declared ahead because the struct and map helpers call it and it calls them. Text is appended as
// it goes, so after a failure the output may hold a partial value and must be dropped.
Status<ArrowvJsonFault> arrowv_json(const ArrowArrayView& a, std::int64_t i, std::string& out);

// Only keys are escaped here; the member values must already be finished JSON text and are copied
// as they are. Members b = 1 and a = "x" come out as {"a":"x","b":1}, the order of the std::map.
Status<ArrowvJsonFault> arrowv_json_object(const std::map<std::string, std::string>& members, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    if (!types::write_json_string(out, key)) return Err(ArrowvJsonFault{true, "invalid UTF-8 key"});
    out += ':';
    out += value;
  }
  out += '}';
  return {};
}

Status<ArrowvJsonFault> arrowv_struct_json(const ArrowArrayView& a, std::int64_t i, std::string& out) {
  std::map<std::string, std::string> members;
  for (std::size_t f = 0; f < a.children.size(); ++f) {
    std::string value;
    // The parent's offset applies to its children's slots, and the child then adds its own. With
    // parent offset 2, slot 3 reads child slot 5.
    if (auto r = arrowv_json(a.children[f], a.offset + i, value); !r) return r;
    // Assignment lets the last of several fields with the same name win, whereas a map cell with a
    // repeated key fails.
    members[a.type->child_names[f]] = std::move(value);
  }
  return arrowv_json_object(members, out);
}

Status<ArrowvJsonFault> arrowv_map_json(const ArrowArrayView& a, std::int64_t i, std::string& out) {
  const ArrowArrayView& entries = a.children.at(0);
  if (entries.type->kind != ArrowKind::Struct) return Err(ArrowvJsonFault{false, std::string(msg::kArrowMapEntriesNotStruct)});
  if (entries.children.size() != 2) return Err(ArrowvJsonFault{false, std::string(msg::kArrowMapEntriesFields)});
  // Limiting the range to the entries' length keeps each e below a valid slot of the entries
  // struct.
  auto slice = arrowv_slice(a, i, entries.length);
  if (!slice) return Err(ArrowvJsonFault{false, slice.error()});
  const ArrowArrayView& keys = entries.children[0];
  const ArrowArrayView& values = entries.children[1];
  std::map<std::string, std::string> members;
  for (std::int64_t e = slice->begin; e < slice->end; ++e) {
    // The entries view takes e and adds its offset itself, while its key and value children need
    // that offset added here.
    const std::int64_t k = entries.offset + e;
    if (entries.is_null(e) || keys.is_null(k)) return Err(ArrowvJsonFault{false, std::string(msg::kArrowMapKeyNull)});
    // Tested inside the loop, so an empty map converts to {} whatever its key type.
    if (keys.type->kind != ArrowKind::Utf8 && keys.type->kind != ArrowKind::LargeUtf8) {
      return Err(ArrowvJsonFault{false, std::string(msg::kArrowMapKeyNotString) + keys.type->name});
    }
    auto key_slice = arrowv_slice(keys, k, std::nullopt);
    if (!key_slice) return Err(ArrowvJsonFault{false, key_slice.error()});
    std::string key(arrowv_bytes(*key_slice, keys));
    if (members.contains(key)) return Err(ArrowvJsonFault{false, std::string(msg::kArrowMapKeyDuplicate) + key});
    std::string value;
    if (auto r = arrowv_json(values, k, value); !r) return r;
    members.emplace(std::move(key), std::move(value));
  }
  return arrowv_json_object(members, out);
}

Status<ArrowvJsonFault> arrowv_json(const ArrowArrayView& a, std::int64_t i, std::string& out) {
  // Struct fields and map values arrive with an index taken from their parent, so the bound is
  // tested here before the null check and the buffer reads.
  if (i < 0 || i >= a.length) return Err(ArrowvJsonFault{false, std::string(msg::kArrowSliceOutOfRange)});
  if (a.is_null(i)) {
    out += "null";
    return {};
  }
  const std::int64_t p = a.offset + i;
  switch (a.type->kind) {
    case ArrowKind::Null: out += "null"; return {};
    case ArrowKind::Bool: out += arrowv_bool(a, p) ? "true" : "false"; return {};
    case ArrowKind::Int: types::write_json_integer(out, arrowv_signed(a, p)); return {};
    case ArrowKind::UInt: {
      const std::uint64_t v = arrowv_unsigned(a, p);
      // The JSON integer writer is given a signed 64-bit value. A larger number is an error here,
      // whereas a top-level cell falls back to a double.
      if (v > static_cast<std::uint64_t>(kArrowvInt64Max)) return Err(ArrowvJsonFault{false, std::string(msg::kArrowUInt64Range)});
      types::write_json_integer(out, static_cast<std::int64_t>(v));
      return {};
    }
    case ArrowKind::Float32:
    case ArrowKind::Float64: {
      const double v = arrowv_float(a, p);
      // JSON has no spelling for NaN or the infinities.
      if (!std::isfinite(v)) return Err(ArrowvJsonFault{false, std::string(msg::kArrowNonFiniteInMap)});
      if (!types::write_float_text(out, v)) return Err(ArrowvJsonFault{false, std::string(msg::kArrowFloatJson)});
      return {};
    }
    case ArrowKind::Utf8:
    case ArrowKind::LargeUtf8: {
      auto s = arrowv_slice(a, i, std::nullopt);
      if (!s) return Err(ArrowvJsonFault{false, s.error()});
      // The flag is set so that the nearest enclosing struct or map puts its prefix before this
      // message.
      if (!types::write_json_string(out, arrowv_bytes(*s, a))) return Err(ArrowvJsonFault{true, "invalid UTF-8 text"});
      return {};
    }
    case ArrowKind::List:
    case ArrowKind::LargeList: {
      const ArrowArrayView& child = a.children.at(0);
      auto s = arrowv_slice(a, i, child.length);
      if (!s) return Err(ArrowvJsonFault{false, s.error()});
      out += '[';
      for (std::int64_t e = s->begin; e < s->end; ++e) {
        if (e > s->begin) out += ',';
        if (auto r = arrowv_json(child, e, out); !r) return r;
      }
      out += ']';
      return {};
    }
    case ArrowKind::Struct: {
      if (auto r = arrowv_struct_json(a, i, out); !r) {
        // Faults other than a writer refusal keep their text; a refusal gets the struct prefix and
        // leaves with the flag cleared.
        if (!r.error().json_write) return r;
        return Err(ArrowvJsonFault{false, std::string(msg::kArrowStructJson) + r.error().message});
      }
      return {};
    }
    case ArrowKind::Map: {
      if (auto r = arrowv_map_json(a, i, out); !r) {
        if (!r.error().json_write) return r;
        return Err(ArrowvJsonFault{false, std::string(msg::kArrowMapJson) + r.error().message});
      }
      return {};
    }
    // Binary kinds have no case above, so bytes nested in a struct or map end up here too.
    default: return Err(ArrowvJsonFault{false, std::string(msg::kArrowUnsupportedNested) + a.type->name});
  }
}

// Null elements stay as empty entries, which keeps count and positions. The reader gets a physical
// index and cannot report failure, so range checks must run before this call.
template <typename List, typename Read>
types::ListValue arrowv_typed_list(const ArrowArrayView& child, const ArrowvSlice& s, Read read) {
  List out;
  out.reserve(static_cast<std::size_t>(s.end - s.begin));
  for (std::int64_t e = s.begin; e < s.end; ++e) {
    if (child.is_null(e)) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(read(child.offset + e));
    }
  }
  return types::ListValue(std::move(out));
}

Result<types::ListValue, std::string> arrowv_property_list(const ArrowArrayView& child, const ArrowvSlice& s) {
  switch (child.type->kind) {
    case ArrowKind::Bool:
      return arrowv_typed_list<types::ListValue::Bools>(child, s, [&](std::int64_t p) { return arrowv_bool(child, p); });
    case ArrowKind::Int:
      return arrowv_typed_list<types::ListValue::Int64s>(child, s, [&](std::int64_t p) { return arrowv_signed(child, p); });
    case ArrowKind::UInt: {
      // A full pass before building, because the reader lambda below has no way to return an
      // error. Null slots are skipped, as their stored bits carry no value.
      for (std::int64_t e = s.begin; e < s.end; ++e) {
        if (!child.is_null(e) && arrowv_unsigned(child, child.offset + e) > static_cast<std::uint64_t>(kArrowvInt64Max)) {
          return Err(std::string(msg::kArrowUInt64ListRange));
        }
      }
      return arrowv_typed_list<types::ListValue::Int64s>(
          child, s, [&](std::int64_t p) { return static_cast<std::int64_t>(arrowv_unsigned(child, p)); });
    }
    case ArrowKind::Float32:
    case ArrowKind::Float64:
      return arrowv_typed_list<types::ListValue::Float64s>(child, s, [&](std::int64_t p) { return arrowv_float(child, p); });
    case ArrowKind::Utf8:
    case ArrowKind::LargeUtf8: {
      // Text needs its own loop because looking up each element's byte range can fail.
      types::ListValue::Strings out;
      for (std::int64_t e = s.begin; e < s.end; ++e) {
        if (child.is_null(e)) {
          out.emplace_back(std::nullopt);
          continue;
        }
        auto bytes = arrowv_slice(child, e, std::nullopt);
        if (!bytes) return Err(bytes.error());
        out.emplace_back(std::string(arrowv_bytes(*bytes, child)));
      }
      return types::ListValue(std::move(out));
    }
    default: return Err(std::string(msg::kArrowUnsupportedListChild) + child.type->name);
  }
}

// An empty range counts as all null.
bool arrowv_all_null(const ArrowArrayView& child, const ArrowvSlice& s) {
  for (std::int64_t e = s.begin; e < s.end; ++e) {
    if (!child.is_null(e)) return false;
  }
  return true;
}

// The tag goes first, followed by the text without a terminator, so {} takes three bytes.
SqlValue arrowv_tagged_json(const std::string& json) {
  std::vector<std::uint8_t> blob;
  blob.reserve(json.size() + 1);
  blob.push_back(types::kMapJsonBlobTag);
  blob.insert(blob.end(), json.begin(), json.end());
  return SqlValue(std::move(blob));
}

}  // namespace

Result<SqlValue, std::string> arrow_value_to_sql(const ArrowArrayView& a, std::int64_t i) {
  // Tested before the type, so a null slot of an unsupported type gives NULL and not an error.
  if (a.is_null(i)) return SqlValue();
  const std::int64_t p = a.offset + i;
  switch (a.type->kind) {
    case ArrowKind::Null: return SqlValue();
    case ArrowKind::Bool:
      // A one-byte BLOB keeps a boolean distinct from the integers 0 and 1.
      return SqlValue(std::vector<std::uint8_t>{static_cast<std::uint8_t>(arrowv_bool(a, p) ? 0x01 : 0x00)});
    case ArrowKind::Int: return SqlValue(arrowv_signed(a, p));
    case ArrowKind::UInt: {
      const std::uint64_t v = arrowv_unsigned(a, p);
      // Values past INT64_MAX become doubles and may be rounded: 2^63 + 1 is stored as 2^63.
      if (v > static_cast<std::uint64_t>(kArrowvInt64Max)) return SqlValue(static_cast<double>(v));
      return SqlValue(static_cast<std::int64_t>(v));
    }
    case ArrowKind::Float32:
    case ArrowKind::Float64: return SqlValue(arrowv_float(a, p));
    case ArrowKind::Binary:
    case ArrowKind::LargeBinary: {
      // The storage form of a bytes value: raw bytes would read as whatever
      // value their first byte tags.
      auto s = arrowv_slice(a, i, std::nullopt);
      if (!s) return Err(s.error());
      const std::string_view bytes = arrowv_bytes(*s, a);
      auto stored = types::encode_property_value(types::PropertyValue(types::ByteString(bytes.begin(), bytes.end())));
      if (!stored) return Err(stored.error().display());
      return std::move(*stored);
    }
    case ArrowKind::Utf8:
    case ArrowKind::LargeUtf8: {
      auto s = arrowv_slice(a, i, std::nullopt);
      if (!s) return Err(s.error());
      const std::string_view text = arrowv_bytes(*s, a);
      if (!types::is_valid_utf8(text)) return Err(std::string(msg::kArrowTextNotUtf8));
      return SqlValue(std::string(text));
    }
    case ArrowKind::List:
    case ArrowKind::LargeList: {
      const ArrowArrayView& child = a.children.at(0);
      auto s = arrowv_slice(a, i, child.length);
      if (!s) return Err(s.error());
      // The child type is judged before the elements, so a list of an unsupported type fails even
      // when it is empty or all null.
      auto list = arrowv_property_list(child, *s);
      if (!list) return Err(list.error());
      // A list with no present element is stored as a boolean list, the
      // form the literal and every other road gives it ([] and [null] alike).
      if (arrowv_all_null(child, *s)) list = types::ListValue(types::ListValue::Bools(list->size()));
      auto stored = types::encode_property_value(types::PropertyValue(std::move(*list)));
      if (!stored) return Err(stored.error().display());
      return std::move(*stored);
    }
    case ArrowKind::Struct:
    case ArrowKind::Map: {
      std::string json;
      if (auto r = arrowv_json(a, i, json); !r) return Err(r.error().message);
      return arrowv_tagged_json(json);
    }
    default: return Err(std::string(msg::kArrowUnsupportedType) + a.type->name);
  }
}

}  // namespace nuxo::core
