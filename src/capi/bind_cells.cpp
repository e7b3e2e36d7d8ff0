// Host cell grids bound as temporary tables, on the handle or in a
// transaction.

#include <string>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "core/bound/bound_tables.h"
#include "nuxo.h"
#include "types/json_value_check.h"

namespace {

using nuxo::capi::fail;
using nuxo::core::BindCell;
using nuxo::core::CellRows;

// Lets bind_cell_of choose the status at the cell where the fault is found; bind_cell_grid passes
// it on unchanged to the export, which reports it.
struct BindCellFailure {
  std::int32_t status;
  std::string message;
};

// A null pointer gives an empty view whatever len says, because a string_view over null with a
// non-zero length would read invalid memory.
std::string_view bound_cell_bytes(const NuxoResultCell& c) {
  return c.ptr == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(c.ptr), c.len);
}

// The kind decides which fields are read: int_value for BOOL and INT, float_value for FLOAT, ptr
// and len for TEXT and JSON. The others are ignored, so the host needn't clear them.
nuxo::Result<BindCell, BindCellFailure> bind_cell_of(const NuxoResultCell& c) {
  switch (c.kind) {
    case NUXO_CELL_NULL: return BindCell{};
    // Any non-zero value is true, so 2 and -1 bind the same as 1.
    case NUXO_CELL_BOOL: return BindCell{c.int_value != 0};
    case NUXO_CELL_INT: return BindCell{std::int64_t{c.int_value}};
    case NUXO_CELL_FLOAT: return BindCell{c.float_value};
    case NUXO_CELL_TEXT: {
      auto text = nuxo::capi::text_view_arg(NuxoTextView{c.ptr, c.len}, "bind cell text");
      if (!text) {
        // text_view_arg reports pointer and encoding faults through one error, so the pointer is
        // looked at again to choose the status: null gives NUXO_EARG, otherwise it is NUXO_EUTF.
        const bool null_pointer = c.ptr == nullptr;
        return nuxo::Err(BindCellFailure{null_pointer ? NUXO_EARG : NUXO_EUTF, text.error()});
      }
      return BindCell{BindCell::Text{std::string(*text)}};
    }
    case NUXO_CELL_JSON: {
      auto text = nuxo::capi::text_view_arg(NuxoTextView{c.ptr, c.len}, "bind cell JSON");
      if (!text) return nuxo::Err(BindCellFailure{NUXO_EARG, text.error()});
      // Runs once the text itself has been accepted. JSON that passes is stored as the host wrote
      // it, without being reformatted.
      if (auto fault = nuxo::types::json_value_fault(bound_cell_bytes(c))) {
        return nuxo::Err(BindCellFailure{NUXO_EARG, "bind cell JSON is invalid: " + *fault});
      }
      return BindCell{BindCell::Json{std::string(*text)}};
    }
    default: return nuxo::Err(BindCellFailure{NUXO_EARG, "bind cell kind is invalid"});
  }
}

// Checks 2 to 9 of both calls: the grid converted, or the failure.
nuxo::Result<CellRows, BindCellFailure> bind_cell_grid(const char* logical_name, const NuxoTextView* column_names,
                                          size_t column_count, const NuxoResultCell* cells, size_t row_count) {
  if (logical_name == nullptr) return nuxo::Err(BindCellFailure{NUXO_EARG, "null logical name"});
  if (column_count == 0) return nuxo::Err(BindCellFailure{NUXO_EARG, "bind cells requires at least one column"});
  if (column_names == nullptr) return nuxo::Err(BindCellFailure{NUXO_EARG, "null column names"});
  size_t count = 0;
  // Must precede every use of the product. With a 64-bit size_t, 2^63 rows of 2 columns would wrap
  // to 0, and the null test below would then accept a null cells pointer.
  if (__builtin_mul_overflow(row_count, column_count, &count)) {
    return nuxo::Err(BindCellFailure{NUXO_EARG, "bind cell count overflow"});
  }
  // A null cells is fine when row_count is 0, which yields a table with columns and no rows.
  if (cells == nullptr && count > 0) return nuxo::Err(BindCellFailure{NUXO_EARG, "null cells"});
  if (nuxo::capi::utf8_fault(logical_name)) return nuxo::Err(BindCellFailure{NUXO_EUTF, "logical name not utf-8"});
  CellRows grid;
  grid.columns.reserve(column_count);
  for (size_t i = 0; i < column_count; ++i) {
    auto name = nuxo::capi::text_view_arg(column_names[i], "column name " + std::to_string(i));
    if (!name) return nuxo::Err(BindCellFailure{NUXO_EUTF, name.error()});
    grid.columns.emplace_back(*name);
  }
  grid.rows.reserve(row_count);
  for (size_t r = 0; r < row_count; ++r) {
    std::vector<BindCell> row;
    row.reserve(column_count);
    for (size_t c = 0; c < column_count; ++c) {
      // Cells are laid out row by row. With 3 columns, row 2 and column 1 is cell 2 * 3 + 1 = 7.
      // The index can't overflow, since it stays below the count checked above.
      auto cell = bind_cell_of(cells[r * column_count + c]);
      if (!cell) return nuxo::Err(std::move(cell.error()));
      row.push_back(std::move(*cell));
    }
    grid.rows.push_back(std::move(row));
  }
  return grid;
}

}  // namespace

extern "C" {

NUXO_API int32_t nuxo_bind_cells(nuxo_db* db, const char* logical_name, const NuxoTextView* column_names,
                                 size_t column_count, const NuxoResultCell* cells, size_t row_count, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (db == nullptr) return fail(err, NUXO_EARG, "null db");
    // The grid is converted before the borrow is taken, so a bad cell is reported even while the
    // handle is in use, and the borrow spans just the engine call.
    auto grid = bind_cell_grid(logical_name, column_names, column_count, cells, row_count);
    if (!grid) return fail(err, grid.error().status, grid.error().message);
    nuxo::capi::CallBorrow call(db->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    if (auto r = nuxo::core::bind_cells_vtab_owned(*db->db, logical_name, std::move(*grid)); !r) {
      return nuxo::capi::engine_error(err, r.error());
    }
    return NUXO_OK;
  });
}

NUXO_API int32_t nuxo_tx_bind_cells(nuxo_tx* tx, const char* logical_name, const NuxoTextView* column_names,
                                    size_t column_count, const NuxoResultCell* cells, size_t row_count, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (tx == nullptr) return fail(err, NUXO_EARG, "null tx");
    auto grid = bind_cell_grid(logical_name, column_names, column_count, cells, row_count);
    if (!grid) return fail(err, grid.error().status, grid.error().message);
    nuxo::capi::CallBorrow call(tx->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    auto* t = tx->tx.get();
    // Tested after the grid, so a consumed transaction with an invalid cell reports the cell. The
    // test runs under the borrow, right before the transaction is used.
    if (t == nullptr || !t->active()) return fail(err, NUXO_ESTATE, nuxo::capi::kTxConsumed);
    if (auto r = nuxo::core::bind_cells_tx_vtab_owned(*t, logical_name, std::move(*grid)); !r) {
      return nuxo::capi::engine_error(err, r.error());
    }
    return NUXO_OK;
  });
}

}  // extern "C"
