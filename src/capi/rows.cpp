// Row cursor handle: rows and row batches as 40-byte cells whose texts point
// into the cursor's buffer, or, for rows read ahead, into the table's rows,
// which the cursor keeps.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "nuxo.h"

// Hands a table's rows to C callers as arrays of NuxoResultCell that the caller supplies, one row
// or one batch per call. When the cursor says its rows stay, deliver_in_place fills the cells
// straight from them. Otherwise collect_row gathers the texts in rows->text and notes offsets in
// rows->scratch, and deliver turns those into pointers once the text has stopped growing. That
// path clears and refills the buffer on the next call, so copy out any text needed longer. Both
// fetch functions return 1 when they delivered rows and 0 at the end.
static_assert(sizeof(NuxoResultCell) == 40, "NuxoResultCell is a 40-byte record");
// Pins each field separately, so swapping two fields fails the build even when the total stays at
// 40 bytes.
static_assert(offsetof(NuxoResultCell, int_value) == 8 && offsetof(NuxoResultCell, float_value) == 16 &&
              offsetof(NuxoResultCell, ptr) == 24 && offsetof(NuxoResultCell, len) == 32);

namespace {

using nuxo::capi::fail;
using nuxo::capi::kNoBytes;
using nuxo::types::CellKind;
using nuxo::types::CellValue;

using nuxo::capi::PendingCell;

// Borrowed and owned variants share one code, because a C caller sees only a pointer and a length
// either way. A value outside the enum falls past the switch and reads as null.
int32_t cell_kind(CellKind kind) {
  switch (kind) {
    case CellKind::Null: return NUXO_CELL_NULL;
    case CellKind::Bool: return NUXO_CELL_BOOL;
    case CellKind::Integer: return NUXO_CELL_INT;
    case CellKind::Float: return NUXO_CELL_FLOAT;
    case CellKind::BorrowedText:
    case CellKind::OwnedText: return NUXO_CELL_TEXT;
    case CellKind::BorrowedJson:
    case CellKind::OwnedJson: return NUXO_CELL_JSON;
  }
  return NUXO_CELL_NULL;
}

// Appends the row's cells, and their texts to `text`.
void collect_row(const std::vector<CellValue>& row, std::string& text, std::vector<PendingCell>& out) {
  for (const CellValue& cell : row) {
    // Starts from zeros, so a null cell carries no stale value and the other kinds fill just the
    // fields they use.
    PendingCell p{cell_kind(cell.kind), 0, 0.0, 0, 0};
    switch (p.kind) {
      case NUXO_CELL_BOOL: p.int_value = cell.boolean ? 1 : 0; break;
      case NUXO_CELL_INT: p.int_value = cell.integer; break;
      case NUXO_CELL_FLOAT: p.float_value = cell.real; break;
      case NUXO_CELL_TEXT:
      case NUXO_CELL_JSON:
        // Keeps an offset, not a pointer, since a later append may move the string's bytes. With
        // "ab" already in `text`, a cell "cde" gets offset 2 and length 3.
        p.offset = text.size();
        p.len = cell.text().size();
        text += cell.text();
        break;
      default: break;
    }
    out.push_back(p);
  }
}

// A row read ahead straight into `cells`, its texts where the rows keep
// them: they do not move while the cursor lives.
void deliver_in_place(const nuxo::core::ReadAheadRows::Cell* row, size_t columns, NuxoResultCell* cells) {
  for (size_t i = 0; i < columns; ++i) {
    const nuxo::core::ReadAheadRows::Cell& cell = row[i];
    NuxoResultCell& out = cells[i];
    out = NuxoResultCell{cell_kind(cell.kind), 0, 0.0, kNoBytes, 0};
    switch (out.kind) {
      // Cells read ahead carry booleans in their integer field; they are normalised to 0 or 1
      // here.
      case NUXO_CELL_BOOL: out.int_value = cell.integer != 0 ? 1 : 0; break;
      case NUXO_CELL_INT: out.int_value = cell.integer; break;
      case NUXO_CELL_FLOAT: out.float_value = cell.real; break;
      case NUXO_CELL_TEXT:
      case NUXO_CELL_JSON:
        out.len = cell.size;
        // An empty text keeps kNoBytes, as it does in deliver.
        if (cell.size != 0) out.ptr = reinterpret_cast<const uint8_t*>(cell.text);
        break;
      default: break;
    }
  }
}

// Call this after the last append to `text`, because `base` goes stale if the string grows. Writes
// pending.size() cells without a bound check, so the caller must have compared the capacity first.
void deliver(const std::vector<PendingCell>& pending, const std::string& text, NuxoResultCell* cells) {
  const auto* base = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < pending.size(); ++i) {
    const PendingCell& p = pending[i];
    cells[i] = NuxoResultCell{p.kind, p.int_value, p.float_value, p.len != 0 ? base + p.offset : kNoBytes, p.len};
  }
}

// Counts the bytes collect_row will append for this row; the two must agree on which cells carry
// text, or the reservation made from this sum falls short.
size_t text_size(const std::vector<CellValue>& row) {
  size_t n = 0;
  for (const CellValue& cell : row) {
    if (cell.kind != CellKind::Null && cell.kind != CellKind::Bool && cell.kind != CellKind::Integer &&
        cell.kind != CellKind::Float) {
      n += cell.text().size();
    }
  }
  return n;
}

}  // namespace

extern "C" {

// The cursor handle receives the table's borrow, so calls on the cursor pass the same in-use check
// as calls on the table.
NUXO_API int32_t nuxo_table_rows_open(nuxo_table* table, nuxo_rows** out_rows, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (table == nullptr || out_rows == nullptr) return fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    nuxo::capi::CallBorrow call(table->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    auto cursor = nuxo::core::open_row_cursor(table->table);
    if (!cursor) return fail(err, NUXO_EERR, cursor.error());
    *out_rows = nuxo::capi::make_handle<nuxo_rows>(*table->borrow, table->db, std::move(*cursor), std::string(),
                                                   std::vector<nuxo::capi::PendingCell>(), table->borrow);
    return NUXO_OK;
  });
}

NUXO_API int32_t nuxo_rows_next(nuxo_rows* rows, NuxoResultCell* cells, uint64_t cells_cap, uint64_t* out_ncells,
                                char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (rows == nullptr || cells == nullptr || out_ncells == nullptr) {
      return fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    }
    nuxo::capi::CallBorrow call(rows->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    const size_t columns = rows->cursor.column_count();
    // Checked before the cursor moves, so a refused call loses no row and can be repeated with a
    // larger array.
    if (cells_cap < columns) return fail(err, NUXO_ESTATE, "buffer too small for row");
    if (rows->cursor.rows_stay()) {
      // Three outcomes: an error, a null pointer at the end of the rows, or the next row.
      auto row = rows->cursor.next_kept();
      if (!row) return fail(err, NUXO_EERR, row.error());
      *out_ncells = *row != nullptr ? columns : 0;
      if (*row == nullptr) return 0;
      deliver_in_place(*row, columns, cells);
      return 1;
    }
    auto more = rows->cursor.next();
    if (!more) return fail(err, NUXO_EERR, more.error());
    if (!*more) {
      *out_ncells = 0;
      return 0;
    }
    const auto& row = rows->cursor.row();
    *out_ncells = row.size();
    // Texts handed out by the previous call on this path point into this string and end here.
    rows->text.clear();
    rows->text.reserve(text_size(row));  // one enlargement: the bytes do not move while filled
    rows->scratch.clear();
    collect_row(row, rows->text, rows->scratch);
    deliver(rows->scratch, rows->text, cells);
    return 1;
  });
}

NUXO_API int32_t nuxo_rows_next_batch(nuxo_rows* rows, NuxoResultCell* cells, uint64_t cells_cap, uint64_t max_rows,
                                      uint64_t* out_rows, uint64_t* out_cells, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (rows == nullptr || cells == nullptr || out_rows == nullptr || out_cells == nullptr) {
      return fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    }
    // Zero rows would have to return 0, which callers read as the end.
    if (max_rows == 0) return fail(err, NUXO_EARG, "max_rows must be greater than zero");
    nuxo::capi::CallBorrow call(rows->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    const uint64_t columns = rows->cursor.column_count();
    // Dividing avoids the overflow that multiplying would hit, and zero columns are excluded
    // before the division. With 3 columns, max_rows may reach 6148914691236517205.
    if (columns != 0 && max_rows > std::numeric_limits<uint64_t>::max() / columns) {
      return fail(err, NUXO_EARG, "row batch size overflow");
    }
    // Asks for room for the full batch, not for the rows left: 100 rows of 4 columns need 400
    // cells even if 2 rows remain.
    if (cells_cap < max_rows * columns) return fail(err, NUXO_ESTATE, "buffer too small for row batch");
    if (rows->cursor.rows_stay()) {
      uint64_t fetched = 0;
      while (fetched < max_rows) {
        auto row = rows->cursor.next_kept();
        if (!row) return fail(err, NUXO_EERR, row.error());
        if (*row == nullptr) break;
        // Rows are packed without gaps: with 4 columns the third row starts at cells + 8.
        deliver_in_place(*row, columns, cells + fetched * columns);
        ++fetched;
      }
      *out_rows = fetched;
      *out_cells = fetched * columns;
      // A short last batch still returns 1; 0 comes only when no row was left.
      return fetched != 0 ? 1 : 0;
    }
    rows->text.clear();
    std::vector<PendingCell>& pending = rows->scratch;
    pending.clear();
    uint64_t fetched = 0;
    while (fetched < max_rows) {
      auto more = rows->cursor.next();
      if (!more) return fail(err, NUXO_EERR, more.error());
      if (!*more) break;
      collect_row(rows->cursor.row(), rows->text, pending);
      ++fetched;
    }
    // Delivered once for the whole batch, since rows appended later may have moved the bytes of
    // earlier ones.
    deliver(pending, rows->text, cells);
    *out_rows = fetched;
    *out_cells = pending.size();
    return fetched != 0 ? 1 : 0;
  });
}

NUXO_API void nuxo_rows_close(nuxo_rows* rows) { nuxo::capi::close_handle(rows); }

}  // extern "C"
