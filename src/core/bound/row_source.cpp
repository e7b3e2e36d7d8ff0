/*
 * Builds row sources over parameter batches and turns a single cell of a source into the SQLite
 * value it reads as. bind_rows_value_at branches on the source's form: host cells go through
 * storable_cell_value, batch cells through storable_param_value, and Arrow cells to their own
 * reader. List parameters are first packed into a property list by two helpers that call each
 * other for nested lists, then encoded to a blob. Failures travel as message text in the Result.
 */
#include "core/bound/row_source.h"

#include <type_traits>

#include "core/bound/bound_messages.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"

namespace nuxo::core {

namespace {

using types::SqlValue;

// True for an empty list whatever the kind, so the order of the tests in pack_param_list decides
// what an empty list becomes.
bool all_param_kind(const QueryParamValue::List& list, QueryParamValue::Kind kind) {
  for (const auto& v : list) {
    if (v.kind() != kind) return false;
  }
  return true;
}

// Declared ahead because the two packers are mutually recursive: a list element may itself be a
// typed or an untyped list.
std::optional<types::ListValue> pack_param_value_list(const QueryParamValue& value);

// A parameter list as a property list: a typed list when every element has
// one scalar kind (an empty list is a boolean list), else a generic list.
// Nothing when an element is a map or a row batch, at any depth.
std::optional<types::ListValue> pack_param_list(const QueryParamValue::List& list) {
  // Has to stay the first test: an empty list passes every one of them, and another order would
  // change its stored type.
  if (all_param_kind(list, QueryParamValue::Kind::Bool)) {
    types::ListValue::Bools out;
    for (const auto& v : list) out.emplace_back(v.as_bool());
    return types::ListValue(std::move(out));
  }
  // Kinds are not widened: [1, 2.5] fails both the integer and the float test and becomes a
  // generic list that keeps 1 an integer.
  if (all_param_kind(list, QueryParamValue::Kind::Integer)) {
    types::ListValue::Int64s out;
    for (const auto& v : list) out.emplace_back(v.as_integer());
    return types::ListValue(std::move(out));
  }
  if (all_param_kind(list, QueryParamValue::Kind::Float)) {
    types::ListValue::Float64s out;
    for (const auto& v : list) out.emplace_back(v.as_float());
    return types::ListValue(std::move(out));
  }
  if (all_param_kind(list, QueryParamValue::Kind::String)) {
    types::ListValue::Strings out;
    for (const auto& v : list) out.emplace_back(v.as_string());
    return types::ListValue(std::move(out));
  }
  // Reached by mixed kinds, nested lists and lists containing null, so [1, null] is generic
  // although its only number is an integer.
  types::ListValue::Generic out;
  out.reserve(list.size());
  for (const auto& v : list) {
    switch (v.kind()) {
      case QueryParamValue::Kind::Null: out.emplace_back(); break;
      case QueryParamValue::Kind::Bool: out.emplace_back(v.as_bool()); break;
      case QueryParamValue::Kind::Integer: out.emplace_back(v.as_integer()); break;
      case QueryParamValue::Kind::Float: out.emplace_back(v.as_float()); break;
      case QueryParamValue::Kind::String: out.emplace_back(v.as_string()); break;
      case QueryParamValue::Kind::List: {
        auto inner = pack_param_value_list(v);
        // One inner list that cannot be packed fails the whole outer list; the elements gathered
        // so far are discarded.
        if (!inner) return std::nullopt;
        out.emplace_back(std::move(*inner));
        break;
      }
      case QueryParamValue::Kind::Map:
      case QueryParamValue::Kind::RowBatch: return std::nullopt;
    }
  }
  return types::ListValue(std::move(out));
}

// A list value, typed or not, as a property list (see pack_param_list).
std::optional<types::ListValue> pack_param_value_list(const QueryParamValue& value) {
  const auto* typed = value.typed_items();
  // Without typed items the elements have to be inspected one by one; typed ones already carry
  // their element type, so an empty typed integer list stays an integer list.
  if (typed == nullptr) return pack_param_list(value.as_list());
  return std::visit(
      [](const auto& list) {
        const auto& items = list.values.get();
        using T = typename std::decay_t<decltype(items)>::value_type;
        if constexpr (std::is_same_v<T, bool>) {
          return types::ListValue(types::ListValue::Bools(items.begin(), items.end()));
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return types::ListValue(types::ListValue::Int64s(items.begin(), items.end()));
        } else if constexpr (std::is_same_v<T, double>) {
          return types::ListValue(types::ListValue::Float64s(items.begin(), items.end()));
        } else {
          // Takes whatever element type the tests above leave over, so a new typed list needs its
          // own branch before this one.
          return types::ListValue(types::ListValue::Strings(items.begin(), items.end()));
        }
      },
      *typed);
}

// A boolean is stored as a one-byte tag blob, not as an integer, which keeps true distinct from
// the number 1.
SqlValue bound_bool_blob(bool v) {
  return SqlValue(std::vector<std::uint8_t>{v ? types::kBoolTrueTag : types::kBoolFalseTag});
}

}  // namespace

const std::vector<std::string>& RowSource::columns() const {
  // The explicit return type matters: a deduced one would copy the vector and leave the caller
  // with a reference to a temporary.
  return std::visit([](const auto& f) -> const std::vector<std::string>& { return f.columns; }, form);
}

std::uint64_t RowSource::row_count() const {
  if (const auto* cells = std::get_if<CellRows>(&form)) return cells->rows.size();
  if (const auto* arrow = std::get_if<ArrowRows>(&form)) return static_cast<std::uint64_t>(arrow->rows);
  // Only the batch form is left here; std::get would throw if another form were added without a
  // test above.
  return std::get<BatchRows>(form).batch->rows.size();
}

// Resolves names once, so later reads only index. With batch columns a, b, a and wanted a, c, b
// the map becomes 0, none, 1.
RowSource batch_row_source(std::shared_ptr<const RowBatch> batch, std::vector<std::string> wanted) {
  BatchRows rows;
  rows.column_map.reserve(wanted.size());
  for (const auto& name : wanted) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < batch->columns.size(); ++i) {
      if (batch->columns[i] == name) {
        index = i;
        break;
      }
    }
    // Pushed even when nothing matched, so that positions in the map stay equal to positions in
    // `wanted`.
    rows.column_map.push_back(index);
  }
  // Moved only now, because the loop above reads both `wanted` and the batch's columns.
  rows.columns = std::move(wanted);
  rows.batch = std::move(batch);
  return RowSource{std::move(rows)};
}

SqlValue storable_cell_value(const BindCell& cell) {
  return std::visit(
      [](const auto& v) -> SqlValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return SqlValue();
        } else if constexpr (std::is_same_v<T, bool>) {
          return bound_bool_blob(v);
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          return SqlValue(v);
        } else if constexpr (std::is_same_v<T, BindCell::Text>) {
          return SqlValue(v.value);
        } else if constexpr (std::is_same_v<T, BindCell::Blob>) {
          return SqlValue(v.value);
        } else {
          // JSON is the remaining alternative: a tag byte, then the text without a terminator, so
          // the text {} takes three bytes.
          std::vector<std::uint8_t> blob;
          blob.reserve(v.text.size() + 1);
          blob.push_back(types::kJsonValueBlobTag);
          blob.insert(blob.end(), v.text.begin(), v.text.end());
          return SqlValue(std::move(blob));
        }
      },
      cell.value);
}

// Scalars convert directly and cannot fail; lists can fail in packing or encoding, and maps and
// row batches are refused outright.
Result<SqlValue, std::string> storable_param_value(const QueryParamValue& value) {
  switch (value.kind()) {
    case QueryParamValue::Kind::Null: return SqlValue();
    case QueryParamValue::Kind::Bool: return bound_bool_blob(value.as_bool());
    case QueryParamValue::Kind::Integer: return SqlValue(value.as_integer());
    case QueryParamValue::Kind::Float: return SqlValue(value.as_float());
    case QueryParamValue::Kind::String: return SqlValue(value.as_string());
    case QueryParamValue::Kind::List: {
      auto packed = pack_param_value_list(value);
      if (!packed) return Err(std::string(msg::kRowSourceListNotStorable));
      auto encoded = types::encode_property_value(types::PropertyValue(std::move(*packed)));
      if (!encoded) return Err("encode query parameter list value: " + encoded.error().display());
      // The encoder returns a general SqlValue, so the blob form is checked before the value is
      // passed on as an encoded list.
      if (!std::holds_alternative<std::vector<std::uint8_t>>(*encoded)) {
        return Err(std::string(msg::kRowSourceListNotBlob));
      }
      return std::move(*encoded);
    }
    case QueryParamValue::Kind::Map: return Err(std::string(msg::kRowSourceMapNotStorable));
    case QueryParamValue::Kind::RowBatch: return Err(std::string(msg::kRowSourceBatchNotStorable));
  }
  return SqlValue();
}

Result<SqlValue, std::string> bind_rows_value_at(const RowSource& source, std::uint64_t row, std::uint64_t column) {
  // Arrow is handed over before the row check below, which therefore covers only the cell and
  // batch forms.
  if (const auto* arrow = std::get_if<ArrowRows>(&source.form)) return arrow_rows_value_at(*arrow, row, column);
  if (row >= source.row_count()) return Err(std::string(msg::kRowIndexOutOfRange));
  if (const auto* cells = std::get_if<CellRows>(&source.form)) {
    const auto& cells_of_row = cells->rows[row];
    // Checked against this row's own width, not the column list: a row of 2 cells in a 3-column
    // source fails at column 2.
    if (column >= cells_of_row.size()) return Err(std::string(msg::kColumnIndexOutOfRange));
    return storable_cell_value(cells_of_row[column]);
  }
  const auto& batch = std::get<BatchRows>(source.form);
  if (column >= batch.column_map.size()) return Err(std::string(msg::kColumnIndexOutOfRange));
  const std::optional<std::size_t>& index = batch.column_map[column];
  const auto& batch_row = batch.batch->rows[row];
  // Three cases read as NULL: a wanted name the batch lacks, a batch row too short to reach the
  // column, and an empty entry. A short row is thus no error here, unlike in the cell form.
  if (!index || *index >= batch_row.size() || !batch_row[*index]) return SqlValue();
  return storable_param_value(*batch_row[*index]);
}

}  // namespace nuxo::core
