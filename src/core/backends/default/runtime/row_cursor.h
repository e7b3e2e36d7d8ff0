#pragma once
// Reading the rows of a result table: each cursor starts the table's SELECT
// from the first row and renders every column of a row into a CellValue.
//
// One reader at a time per table: opening another reader restarts the
// statement, and the older cursor then fails instead of reading on from the
// new position. Cell views borrow SQLite's memory and the cursor's own row;
// they are valid until the next fetch or the cursor's end. A cursor on rows
// read ahead hands out cells whose texts borrow the table's rows.
//
// A cursor is mid-table from its first row to its end or its drop; the
// handle refuses to start statements meanwhile (HandleActivity).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/result_table.h"
#include "types/cell/cell_value.h"
#include "types/result.h"

namespace nuxo::core {

class ResultTable;

class RowCursor {
 public:
  RowCursor(RowCursor&& other) noexcept;
  RowCursor& operator=(RowCursor&&) = delete;
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;
  // Ends the running SELECT, releasing its read lock.
  ~RowCursor();

  // Fetches the next row into row(): true for a row, false when the rows are
  // over. After the end or a failure every fetch answers false.
  Result<bool, std::string> next();
  const std::vector<types::CellValue>& row() const { return row_; }
  // Whether the texts of row() stay where they are for as long as the
  // cursor lives (rows read ahead), not only until the next fetch.
  bool rows_stay() const;
  // For a cursor whose rows stay: fetches the next row as the rows read
  // ahead hold it (column_count() cells), leaving row() alone; null when
  // the rows are over. Fails as next() does.
  Result<const ReadAheadRows::Cell*, std::string> next_kept();
  std::size_t column_count() const;

 private:
  friend Result<RowCursor, std::string> open_row_cursor(std::shared_ptr<ResultTable> table);
  explicit RowCursor(std::shared_ptr<ResultTable> table);
  void finish();
  // Whether a row may be fetched: false once the rows are over, and with
  // `error` set (the cursor finished) once it is superseded or its table is
  // stale.
  bool may_fetch(std::string& error);
  // Counts the cursor mid-table from its first row on.
  void mark_mid_table();

  std::shared_ptr<ResultTable> table_;
  std::optional<std::uint64_t> allowance_;  // rows left under the row limit
  std::uint64_t serial_ = 0;
  bool running_ = false;
  bool mid_table_ = false;
  std::size_t next_read_ahead_ = 0;  // index of the next row read ahead
  std::vector<types::CellValue> row_;  // sized by the first fetch into it
};

// A cursor before the first row. A row limit of 0 never starts the SELECT.
Result<RowCursor, std::string> open_row_cursor(std::shared_ptr<ResultTable> table);

}  // namespace nuxo::core
