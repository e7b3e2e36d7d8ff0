/*
 * Turns one SQLite column value into the cell the host receives. Null, integer, real and text
 * values map straight to a cell; a BLOB takes a longer path. There the NaN tag is tried first,
 * then the stored property decoding, then run-time JSON read in place, then a rendered JSON text,
 * and last the raw bytes. The order runs from exact to approximate, and a failed step hands the
 * same BLOB to a later one. Results that view the column's bytes become borrowed kinds, while text
 * built here is moved into owned kinds.
 */
#include "types/cell/cell_value.h"

#include <bit>
#include <span>
#include <utility>

#include "types/cell/entity_json.h"
#include "types/codec/property_codec.h"
#include "types/codec/runtime_format.h"
#include "types/render/blob_text.h"
#include "types/render/value_display.h"
#include "types/render/value_json.h"

namespace nuxo::types {
namespace {

CellValue scalar(CellKind kind) {
  CellValue cell;
  cell.kind = kind;
  return cell;
}

CellValue boolean_cell(bool b) {
  CellValue cell = scalar(CellKind::Bool);
  cell.boolean = b;
  return cell;
}

CellValue integer_cell(std::int64_t i) {
  CellValue cell = scalar(CellKind::Integer);
  cell.integer = i;
  return cell;
}

CellValue float_cell(double d) {
  CellValue cell = scalar(CellKind::Float);
  cell.real = d;
  return cell;
}

CellValue borrowed_cell(CellKind kind, std::string_view text) {
  CellValue cell = scalar(kind);
  cell.borrowed = text;
  return cell;
}

CellValue owned_cell(CellKind kind, std::string text) {
  CellValue cell = scalar(kind);
  cell.owned = std::move(text);
  return cell;
}

// What a text stands for, looked at without its surrounding white space.
enum class TextClass { Json, True, False, Null, Quoted, Plain };

// Only the outer characters are looked at, so Json means "starts like an array or object", not
// "parses". The literals must match exactly: true is a boolean, while "true" in quotes is Quoted
// and stays a text.
TextClass classify(std::string_view trimmed) {
  if (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == '{')) return TextClass::Json;
  if (trimmed == "true") return TextClass::True;
  if (trimmed == "false") return TextClass::False;
  if (trimmed == "null") return TextClass::Null;
  // The size test keeps a lone quote character, which is both front and back, from counting as a
  // quoted text; cutting two characters from it would underflow.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') return TextClass::Quoted;
  return TextClass::Plain;
}

// `trimmed` views `text`, so the quoted case copies its part out before `text` dies. The Json and
// Plain cases move the whole string, surrounding white space included.
CellValue owned_text_cell(std::string text) {
  const std::string_view trimmed = trim_json_whitespace(text);
  switch (classify(trimmed)) {
    case TextClass::Json: return owned_cell(CellKind::OwnedJson, std::move(text));
    case TextClass::True: return boolean_cell(true);
    case TextClass::False: return boolean_cell(false);
    case TextClass::Null: return scalar(CellKind::Null);
    case TextClass::Quoted:
      return owned_cell(CellKind::OwnedText, std::string(trimmed.substr(1, trimmed.size() - 2)));
    case TextClass::Plain: break;
  }
  return owned_cell(CellKind::OwnedText, std::move(text));
}

// Same choices as owned_text_cell, but the texts view the BLOB itself, so nothing is copied and
// the cell lives only as long as the column value. Plain bytes keep their white space and, where
// there is one, their tag byte.
CellValue raw_fallback(std::span<const std::uint8_t> blob) {
  const std::string_view text(reinterpret_cast<const char*>(blob.data()), blob.size());
  const std::string_view trimmed = trim_json_whitespace(text);
  switch (classify(trimmed)) {
    case TextClass::Json: return borrowed_cell(CellKind::BorrowedJson, trimmed);
    case TextClass::True: return boolean_cell(true);
    case TextClass::False: return boolean_cell(false);
    case TextClass::Null: return scalar(CellKind::Null);
    case TextClass::Quoted: return borrowed_cell(CellKind::BorrowedText, trimmed.substr(1, trimmed.size() - 2));
    case TextClass::Plain: break;
  }
  return borrowed_cell(CellKind::BorrowedText, text);
}

// `value` is a temporary of blob_cell, so texts are copied or rendered into owned cells. `blob`
// must be the bytes `value` was decoded from: it is what the cell shows when rendering fails.
CellValue decoded_cell(const PropertyValue& value, std::span<const std::uint8_t> blob) {
  switch (value.kind()) {
    case PropertyKind::Null: return scalar(CellKind::Null);
    case PropertyKind::Bool: return boolean_cell(std::get<bool>(value));
    case PropertyKind::Integer: return integer_cell(std::get<std::int64_t>(value));
    case PropertyKind::Float: return float_cell(std::get<double>(value));
    case PropertyKind::String: return owned_cell(CellKind::OwnedText, std::get<std::string>(value));
    case PropertyKind::Date:
    case PropertyKind::LocalTime:
    case PropertyKind::ZonedTime:
    case PropertyKind::LocalDateTime:
    case PropertyKind::ZonedDateTime:
    case PropertyKind::Duration:
    case PropertyKind::Bytes: {
      auto text = render_property_value_display(value);
      if (!text) return raw_fallback(blob);
      return owned_cell(CellKind::OwnedText, std::move(text).value());
    }
    case PropertyKind::Point:
    case PropertyKind::Geometry:
    case PropertyKind::Geography:
    case PropertyKind::List:
    case PropertyKind::Vector: {
      auto json = render_property_value_json(value);
      if (!json) return raw_fallback(blob);
      return owned_cell(CellKind::OwnedJson, std::move(json).value());
    }
  }
  return raw_fallback(blob);
}

CellValue blob_cell(std::span<const std::uint8_t> blob) {
  // The bit pattern is a quiet NaN: exponent bits all set and the top fraction bit set. Only the
  // tag byte is read.
  if (!blob.empty() && blob[0] == kNanBlobTag) return float_cell(std::bit_cast<double>(0x7FF8000000000000ULL));
  // A run-time value's tag is no stored property's: no decode to try.
  const bool runtime_json = !blob.empty() && is_runtime_json_tag(blob[0]);
  if (!runtime_json) {
    // A failed decode is not final: the BLOB goes on to the run-time readings below.
    if (auto decoded = decode_property_blob(blob)) return decoded_cell(*decoded, blob);
  }
  // A run-time list or map with no type markers is read in place.
  if (auto runtime = runtime_json_blob_text(blob); runtime && *runtime) {
    const std::string_view trimmed = trim_json_whitespace(**runtime);
    // A plain text search for the key is enough here. If the key only occurs inside some string
    // value, the BLOB merely takes the longer path below, which builds its own text.
    if (classify(trimmed) == TextClass::Json && trimmed.find(kTypeMarkerKey) == std::string_view::npos) {
      return borrowed_cell(CellKind::BorrowedJson, trimmed);
    }
  }
  auto json = render_stored_value_json(SqlValueRef(blob));
  if (!json) return raw_fallback(blob);
  std::string text = std::move(json).value();
  // Stripping parses the whole text again, so it is done only when the key occurs somewhere in it.
  if (text.find(kTypeMarkerKey) != std::string::npos) {
    if (auto stripped = strip_type_markers(text)) text = std::move(*stripped);
  }
  // The rendered text is JSON, so a scalar is unwrapped here: true becomes a Bool cell and "abc"
  // the text abc.
  return owned_text_cell(std::move(text));
}

}  // namespace

CellValue render_value_cell(const SqlValueRef& value) {
  switch (value.storage_class()) {
    case SqlStorageClass::Null: return scalar(CellKind::Null);
    case SqlStorageClass::Integer: return integer_cell(std::get<std::int64_t>(value));
    case SqlStorageClass::Real: return float_cell(std::get<double>(value));
    case SqlStorageClass::Text: return borrowed_cell(CellKind::BorrowedText, std::get<std::string_view>(value));
    case SqlStorageClass::Blob: return blob_cell(std::get<std::span<const std::uint8_t>>(value));
  }
  return scalar(CellKind::Null);
}

}  // namespace nuxo::types
