// Row-map parameters: many rows of one list-of-maps parameter handed over in
// bulk, as (row, key, cell) entries, a cell grid or packed columns. Each
// shape becomes one RowBatch value stored by the common setter steps.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "core/query_param_json.h"
#include "core/query_params.h"
#include "nuxo.h"

namespace {

using nuxo::capi::fail;
using nuxo::core::QueryParamValue;
using nuxo::core::RowBatch;

using RowMapCell = std::optional<QueryParamValue>;

// A built value, or the status and message of the first failing check.
struct RowMapFailure {
  // The builders below have no err pointer, so they carry the status and message up to
  // store_row_map, which hands both to fail().
  std::int32_t status;
  std::string message;
};
template <class T>
using RowMapBuilt = nuxo::Result<T, RowMapFailure>;

RowMapFailure row_map_failure(std::int32_t status, std::string message) { return RowMapFailure{status, std::move(message)}; }

constexpr std::string_view kRowMapCellTypeInvalid = "query parameter row-map cell type is invalid";

// A null pointer gives an empty view whatever the length, which would hide a wrong length. Callers
// therefore refuse null with a non-zero length themselves before they come here.
std::string_view row_map_bytes(const std::uint8_t* ptr, std::uint64_t len) {
  return ptr == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(ptr), len);
}

// Text cell: the byte check with its label, pointer faults -1, UTF-8 -2.
RowMapBuilt<QueryParamValue> row_map_text_cell(std::string_view bytes) {
  // The fault's own text is dropped for a fixed message; the JSON cell below passes its fault text
  // on.
  if (auto fault = nuxo::capi::utf8_fault(bytes)) {
    return nuxo::Err(row_map_failure(NUXO_EUTF, "query parameter row-map text value is not utf-8"));
  }
  return QueryParamValue::string(std::string(bytes));
}

// JSON cell: converted as nuxo_query_params_set_json does; every fault -1.
RowMapBuilt<QueryParamValue> row_map_json_cell(std::string_view bytes) {
  // Bad UTF-8 gives NUXO_EARG here, where nuxo_query_params_set_json gives NUXO_EUTF for the same
  // bytes.
  if (auto fault = nuxo::capi::utf8_fault(bytes)) return nuxo::Err(row_map_failure(NUXO_EARG, *fault));
  auto converted = nuxo::core::query_param_from_json(bytes);
  if (!converted) return nuxo::Err(row_map_failure(NUXO_EARG, converted.error()));
  return std::move(*converted);
}

// One host cell by its kind (0 to 5); any other kind is refused.
RowMapBuilt<QueryParamValue> row_map_host_cell(const NuxoResultCell& cell) {
  // The kind decides which fields are read: int_value for bool and int, float_value for float, ptr
  // and len for text and JSON. The other fields may hold anything.
  switch (cell.kind) {
    case NUXO_CELL_NULL: return QueryParamValue::null();
    case NUXO_CELL_BOOL: return QueryParamValue::boolean(cell.int_value != 0);
    case NUXO_CELL_INT: return QueryParamValue::integer(cell.int_value);
    case NUXO_CELL_FLOAT: return QueryParamValue::floating(cell.float_value);
    case NUXO_CELL_TEXT:
      // Null with length 0 is a valid empty text; only null with a length is refused.
      if (cell.ptr == nullptr && cell.len != 0) {
        return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map text value pointer is null with non-zero length"));
      }
      return row_map_text_cell(row_map_bytes(cell.ptr, cell.len));
    case NUXO_CELL_JSON:
      if (cell.ptr == nullptr && cell.len != 0) {
        return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map JSON value pointer is null with non-zero length"));
      }
      return row_map_json_cell(row_map_bytes(cell.ptr, cell.len));
    default: return nuxo::Err(row_map_failure(NUXO_EARG, std::string(kRowMapCellTypeInvalid)));
  }
}

// row_count x column_count, or the overflow row_map_failure.
RowMapBuilt<std::uint64_t> row_map_cell_count(std::uint64_t row_count, std::uint64_t column_count) {
  std::uint64_t n = 0;
  // Unchecked, 2^32 rows by 2^32 columns would wrap to 0, and the callers would then skip their
  // null checks on the cell arrays. The SIZE_MAX test matters where size_t is narrower than 64
  // bits.
  if (__builtin_mul_overflow(row_count, column_count, &n) || n > SIZE_MAX) {
    return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map cell count overflow"));
  }
  return n;
}

// REQUIRES: names is not null unless count is 0; both callers check this first. The names are
// copied, so the batch does not point into host memory.
RowMapBuilt<std::vector<std::string>> row_map_column_names(const NuxoTextView* names, std::uint64_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The label carries the zero-based position, so a fault in the second name speaks of column 1.
    auto name = nuxo::capi::text_view_arg(names[i], "query parameter row-map column " + std::to_string(i));
    if (!name) return nuxo::Err(row_map_failure(NUXO_EUTF, name.error()));
    out.emplace_back(*name);
  }
  return out;
}

// Builds the batch row by row; `cell_at(i)` converts cell i (row-major).
template <class CellAt>
RowMapBuilt<std::shared_ptr<const RowBatch>> row_map_grid(std::vector<std::string> columns, std::uint64_t row_count,
                                                   const std::uint8_t* present, CellAt&& cell_at) {
  auto batch = std::make_shared<RowBatch>();
  // The width is read before columns is moved into the batch; after the move its size could no
  // longer be relied on.
  const std::size_t width = columns.size();
  batch->columns = std::move(columns);
  batch->rows.reserve(row_count);
  for (std::uint64_t r = 0; r < row_count; ++r) {
    // Each cell starts as an empty optional. One that is skipped below stays that way, which
    // differs from a cell of kind NUXO_CELL_NULL: that one holds a null value.
    std::vector<RowMapCell> row(width);
    for (std::size_t c = 0; c < width; ++c) {
      // With 3 columns, row 2 and column 1 is cell 2 * 3 + 1 = 7. The index cannot wrap, since it
      // stays below the count that row_map_cell_count has checked.
      const std::uint64_t i = r * width + c;
      // A null present array means every cell is there. An absent cell is not converted at all, so
      // an invalid kind or byte range in it raises no error.
      if (present != nullptr && present[i] == 0) continue;
      auto value = cell_at(i);
      // The first bad cell in row order ends the build, and the half-filled batch is freed with
      // its shared_ptr.
      if (!value) return nuxo::Err(std::move(value.error()));
      row[c] = std::move(*value);
    }
    batch->rows.push_back(std::move(row));
  }
  // The batch is filled through a mutable pointer and becomes const here, as later holders share
  // it instead of copying it.
  return std::shared_ptr<const RowBatch>(std::move(batch));
}

// The common setter steps, once the batch is built: handle, name, validation.
std::int32_t store_row_map(nuxo_query_params* params, NuxoTextView name, RowMapBuilt<std::shared_ptr<const RowBatch>> batch,
                         char** err) {
  // The batch is built as an argument of this call, so its fault is reported ahead of a null
  // handle or a bad name. Nothing has been stored at that point.
  if (!batch) return fail(err, batch.error().status, batch.error().message);
  if (params == nullptr) return fail(err, NUXO_EARG, "null query params");
  auto checked = nuxo::capi::text_view_arg(name, "query parameter name");
  if (!checked) return fail(err, NUXO_EUTF, checked.error());
  if (auto r = nuxo::core::query_params_set(params->params, std::string(*checked),
                                            QueryParamValue::row_batch(std::move(*batch)));
      !r) {
    return fail(err, NUXO_EARG, r.error());
  }
  return NUXO_OK;
}

// Works in two passes, because a column's index is known once every key has been seen: the first
// pass checks and converts the entries and collects their keys, the second puts each value in its
// row and column.
RowMapBuilt<std::shared_ptr<const RowBatch>> row_map_from_entries(std::uint64_t row_count, const NuxoRowMapEntry* entries,
                                                          std::uint64_t entry_count) {
  if (entry_count > 0 && entries == nullptr) {
    return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map entries pointer is null"));
  }
  struct Placed {
    std::uint64_t row;
    std::string key;
    QueryParamValue value;
  };
  std::vector<Placed> placed;
  placed.reserve(entry_count);
  // The map is ordered, so columns come out sorted by key and not in order of arrival: entries
  // with keys b, a, b give the columns a, b.
  std::map<std::string, std::size_t, std::less<>> columns;
  for (std::uint64_t i = 0; i < entry_count; ++i) {
    const NuxoRowMapEntry& e = entries[i];
    // Rows count from 0, so a row_count of 3 accepts rows 0 to 2. The placing loop at the end
    // indexes rows without a further check and relies on this one.
    if (e.row >= row_count) {
      return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map entry row index " + std::to_string(e.row) +
                                              " is outside row count " + std::to_string(row_count)));
    }
    auto key = nuxo::capi::text_view_arg(e.key, "query parameter row-map key");
    if (!key) return nuxo::Err(row_map_failure(NUXO_EUTF, key.error()));
    auto value = row_map_host_cell(e.value);
    if (!value) return nuxo::Err(std::move(value.error()));
    // The 0 is a placeholder until the columns are numbered below. A key seen before leaves the
    // map as it is.
    columns.emplace(std::string(*key), 0);
    placed.push_back(Placed{e.row, std::string(*key), std::move(*value)});
  }
  auto batch = std::make_shared<RowBatch>();
  batch->columns.reserve(columns.size());
  for (auto& [key, index] : columns) {
    // The size before the push is the index the key is about to get, so the map and batch->columns
    // agree.
    index = batch->columns.size();
    batch->columns.push_back(key);
  }
  // Dividing avoids a product that could wrap. The max with 1 avoids a division by zero when there
  // are no entries and so no columns.
  if (row_count > SIZE_MAX / std::max<std::size_t>(1, columns.size())) {
    return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map cell count overflow"));
  }
  // Every row exists from the start, with all cells empty. Rows that no entry names stay in the
  // batch, so 3 rows and no entries give 3 rows without cells.
  batch->rows.assign(row_count, std::vector<RowMapCell>(columns.size()));
  // The find cannot miss, since each placed key was also added to columns. Values are stored in
  // the order of the entries, so when two entries name the same row and key the later one wins.
  for (auto& p : placed) batch->rows[p.row][columns.find(p.key)->second] = std::move(p.value);
  return std::shared_ptr<const RowBatch>(std::move(batch));
}

RowMapBuilt<std::shared_ptr<const RowBatch>> row_map_from_grid(std::uint64_t row_count, const NuxoTextView* names,
                                                       std::uint64_t column_count, const NuxoResultCell* cells,
                                                       const std::uint8_t* present) {
  // Null names are fine for zero columns. The cell count is then 0 too, so cells may also be null,
  // and the batch has row_count rows without cells.
  if (names == nullptr && column_count > 0) {
    return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map column names pointer is null"));
  }
  // The count is settled before the names or cells are read, so sizes that overflow are refused
  // without touching host memory.
  auto n = row_map_cell_count(row_count, column_count);
  if (!n) return nuxo::Err(std::move(n.error()));
  if (cells == nullptr && *n > 0) return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map cells pointer is null"));
  auto columns = row_map_column_names(names, column_count);
  if (!columns) return nuxo::Err(std::move(columns.error()));
  return row_map_grid(std::move(*columns), row_count, present, [&](std::uint64_t i) { return row_map_host_cell(cells[i]); });
}

// The packed arrays of one call; Type and Offset are the widths of the variant.
template <class Type, class Offset>
struct RowMapPacked {
  // Every array but bytes is indexed by the same row-major cell number, so each has one element
  // per cell, used or not. The struct borrows the host's pointers and must not outlive the call.
  const Type* types;
  const std::int64_t* i64_values;
  const double* f64_values;
  // Both are counted in bytes from the start of bytes.
  const Offset* byte_offsets;
  const Offset* byte_lengths;
  const std::uint8_t* bytes;
  std::uint64_t bytes_len;
};

template <class Type, class Offset>
RowMapBuilt<QueryParamValue> row_map_packed_cell(const RowMapPacked<Type, Offset>& p, std::uint64_t i) {
  // Widened to one signed type, so that the int32_t and uint8_t variants share the switch below.
  const auto type = static_cast<std::int64_t>(p.types[i]);
  switch (type) {
    case NUXO_CELL_NULL: return QueryParamValue::null();
    case NUXO_CELL_BOOL: return QueryParamValue::boolean(p.i64_values[i] != 0);
    case NUXO_CELL_INT: return QueryParamValue::integer(p.i64_values[i]);
    case NUXO_CELL_FLOAT: return QueryParamValue::floating(p.f64_values[i]);
    case NUXO_CELL_TEXT:
    case NUXO_CELL_JSON: {
      const std::string_view word = type == NUXO_CELL_TEXT ? "text" : "JSON";
      // Widened before the sum: a 32-bit offset of 4294967295 plus a length of 1 gives 4294967296
      // here, where 32-bit arithmetic would wrap to 0.
      const std::uint64_t offset = p.byte_offsets[i];
      const std::uint64_t length = p.byte_lengths[i];
      std::uint64_t end = 0;
      // With 64-bit offsets the sum itself can wrap: 2^64 - 1 plus 2 becomes 1, which would pass
      // the bounds test below.
      if (__builtin_add_overflow(offset, length, &end)) {
        return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map " + std::string(word) + " byte range overflow"));
      }
      // The end is one past the last byte, so it may equal bytes_len: offset 4 with length 3 fits
      // in 7 bytes and is refused in 6.
      if (end > p.bytes_len) {
        return nuxo::Err(
            row_map_failure(NUXO_EARG, "query parameter row-map " + std::string(word) + " byte range is out of bounds"));
      }
      // An empty range does no pointer arithmetic, as bytes may be null when bytes_len is 0. Its
      // offset has still been checked: one beyond bytes_len is refused even with length 0.
      const std::string_view bytes = length == 0 ? std::string_view() : row_map_bytes(p.bytes + offset, length);
      return type == NUXO_CELL_TEXT ? row_map_text_cell(bytes) : row_map_json_cell(bytes);
    }
    default: return nuxo::Err(row_map_failure(NUXO_EARG, std::string(kRowMapCellTypeInvalid)));
  }
}

template <class Type, class Offset>
RowMapBuilt<std::shared_ptr<const RowBatch>> row_map_from_packed(std::uint64_t row_count, const NuxoTextView* names,
                                                         std::uint64_t column_count, const RowMapPacked<Type, Offset>& p,
                                                         const std::uint8_t* present) {
  if (names == nullptr && column_count > 0) {
    return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map column names pointer is null"));
  }
  auto n = row_map_cell_count(row_count, column_count);
  if (!n) return nuxo::Err(std::move(n.error()));
  // As soon as there is one cell all five arrays must be given, even those that no cell type in
  // the call uses. row_map_packed_cell relies on this and indexes them without null checks.
  if (*n > 0) {
    const std::pair<const void*, std::string_view> arrays[] = {
        {p.types, "query parameter row-map cell types pointer is null"},
        {p.i64_values, "query parameter row-map i64 values pointer is null"},
        {p.f64_values, "query parameter row-map f64 values pointer is null"},
        {p.byte_offsets, "query parameter row-map byte offsets pointer is null"},
        {p.byte_lengths, "query parameter row-map byte lengths pointer is null"},
    };
    for (const auto& [ptr, message] : arrays) {
      if (ptr == nullptr) return nuxo::Err(row_map_failure(NUXO_EARG, std::string(message)));
    }
  }
  // Null bytes with length 0 is allowed; a text or JSON cell can then only be empty, at offset 0.
  if (p.bytes == nullptr && p.bytes_len > 0) {
    return nuxo::Err(row_map_failure(NUXO_EARG, "query parameter row-map bytes pointer is null"));
  }
  auto columns = row_map_column_names(names, column_count);
  if (!columns) return nuxo::Err(std::move(columns.error()));
  return row_map_grid(std::move(*columns), row_count, present, [&](std::uint64_t i) { return row_map_packed_cell(p, i); });
}

}  // namespace

extern "C" {

// Takes the sparse shape: a row and key without an entry is left as an absent cell.
NUXO_API int32_t nuxo_query_params_set_row_maps(nuxo_query_params* params, NuxoTextView name, uint64_t row_count,
                                                const NuxoRowMapEntry* entries, uint64_t entry_count, char** err) {
  return nuxo::capi::guarded(
      err, [&] { return store_row_map(params, name, row_map_from_entries(row_count, entries, entry_count), err); });
}

NUXO_API int32_t nuxo_query_params_set_row_map_columns(nuxo_query_params* params, NuxoTextView name,
                                                       uint64_t row_count, const NuxoTextView* row_map_column_names,
                                                       uint64_t column_count, const NuxoResultCell* cells,
                                                       const uint8_t* present, char** err) {
  return nuxo::capi::guarded(err, [&] {
    // cells is read while the batch is built, and text is copied out of it, so the host's arrays
    // are free again once the call returns.
    return store_row_map(params, name, row_map_from_grid(row_count, row_map_column_names, column_count, cells, present), err);
  });
}

NUXO_API int32_t nuxo_query_params_set_row_map_packed_columns(
    nuxo_query_params* params, NuxoTextView name, uint64_t row_count, const NuxoTextView* row_map_column_names,
    uint64_t column_count, const int32_t* types, const int64_t* i64_values, const double* f64_values,
    const uint64_t* byte_offsets, const uint64_t* byte_lengths, const uint8_t* bytes, uint64_t bytes_len,
    const uint8_t* present, char** err) {
  return nuxo::capi::guarded(err, [&] {
    // The fields are filled by position. byte_offsets and byte_lengths have the same type, so
    // swapping them would still compile and read the wrong ranges.
    const RowMapPacked<int32_t, uint64_t> p{types, i64_values, f64_values, byte_offsets, byte_lengths, bytes, bytes_len};
    return store_row_map(params, name, row_map_from_packed(row_count, row_map_column_names, column_count, p, present), err);
  });
}

NUXO_API int32_t nuxo_query_params_set_row_map_packed_columns_u32(
    nuxo_query_params* params, NuxoTextView name, uint64_t row_count, const NuxoTextView* row_map_column_names,
    uint64_t column_count, const int32_t* types, const int64_t* i64_values, const double* f64_values,
    const uint32_t* byte_offsets, const uint32_t* byte_lengths, const uint8_t* bytes, uint64_t bytes_len,
    const uint8_t* present, char** err) {
  return nuxo::capi::guarded(err, [&] {
    // Offsets of 32 bits cannot start a cell beyond byte 4294967295, though bytes_len stays
    // 64-bit; larger buffers need the variant with 64-bit offsets.
    const RowMapPacked<int32_t, uint32_t> p{types, i64_values, f64_values, byte_offsets, byte_lengths, bytes, bytes_len};
    return store_row_map(params, name, row_map_from_packed(row_count, row_map_column_names, column_count, p, present), err);
  });
}

NUXO_API int32_t nuxo_query_params_set_row_map_packed_columns_u8_u32(
    nuxo_query_params* params, NuxoTextView name, uint64_t row_count, const NuxoTextView* row_map_column_names,
    uint64_t column_count, const uint8_t* types, const int64_t* i64_values, const double* f64_values,
    const uint32_t* byte_offsets, const uint32_t* byte_lengths, const uint8_t* bytes, uint64_t bytes_len,
    const uint8_t* present, char** err) {
  return nuxo::capi::guarded(err, [&] {
    // The variant differs in the element width of the types array, one byte per cell instead of
    // four; the checks and the conversion are the same.
    const RowMapPacked<uint8_t, uint32_t> p{types, i64_values, f64_values, byte_offsets, byte_lengths, bytes, bytes_len};
    return store_row_map(params, name, row_map_from_packed(row_count, row_map_column_names, column_count, p, present), err);
  });
}

}  // extern "C"
