/*
 * Walks a result table row by row, either by stepping its SELECT or by indexing the rows it read
 * ahead. open_row_cursor() takes a new reader number from the table and rewinds the statement;
 * next() and next_kept() then go through may_fetch(), which checks the row limit, that number and
 * the table's freshness before a row is produced. The table's cursors share one statement, so a
 * cursor resets it only while its own number is current. However a cursor ends, finish() also
 * takes it off the handle's count of cursors mid-table.
 */
#include "core/backends/default/runtime/row_cursor.h"

#include <sqlite3.h>

#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/value/column_value.h"

namespace nuxo::core {

RowCursor::RowCursor(std::shared_ptr<ResultTable> table)
    : table_(std::move(table)), allowance_(table_->row_limit()) {}

RowCursor::RowCursor(RowCursor&& other) noexcept
    : table_(std::move(other.table_)),
      allowance_(other.allowance_),
      serial_(other.serial_),
      running_(other.running_),
      mid_table_(other.mid_table_),
      next_read_ahead_(other.next_read_ahead_),
      row_(std::move(other.row_)) {
  // With both flags down, the moved-from cursor's destructor neither resets the statement nor
  // lowers the count, and never touches its table_, which is null by now.
  other.running_ = false;
  other.mid_table_ = false;
}

RowCursor::~RowCursor() { finish(); }

bool RowCursor::rows_stay() const { return table_ && table_->materialised(); }

std::size_t RowCursor::column_count() const { return table_ ? table_->column_count() : 0; }

void RowCursor::finish() {
  if (running_ && !table_->materialised() && table_->reader_serial_ == serial_) sqlite3_reset(table_->stmt().get());
  // Clearing both flags makes a second finish() harmless, such as the destructor's after the last
  // row.
  running_ = false;
  if (mid_table_ && table_->activity_) --table_->activity_->cursors_mid_table;
  mid_table_ = false;
}

void RowCursor::mark_mid_table() {
  if (mid_table_ || !table_->activity_) return;
  mid_table_ = true;
  ++table_->activity_->cursors_mid_table;
}

Result<RowCursor, std::string> open_row_cursor(std::shared_ptr<ResultTable> table) {
  if (auto fresh = table->check_fresh(); !fresh) return Err(std::move(fresh).error());
  RowCursor cursor(std::move(table));
  ResultTable& t = *cursor.table_;
  cursor.serial_ = ++t.reader_serial_;
  // The reader number has advanced already, so a cursor with limit 0 still supersedes the older
  // one.
  if (cursor.allowance_ == 0) return cursor;
  // Restart from the first row; a failure of an earlier reader's last step
  // is that reader's, not ours.
  if (!t.materialised()) sqlite3_reset(t.stmt().get());
  cursor.running_ = true;
  return cursor;
}

bool RowCursor::may_fetch(std::string& error) {
  if (!running_) return false;
  if (allowance_ == 0) {
    finish();
    return false;
  }
  if (table_->reader_serial_ != serial_) {
    finish();  // leaves the new reader's statement alone
    error = msg::kSupersededCursor;
    return false;
  }
  if (table_->stale()) {
    finish();
    error = msg::kStaleResultTable;
    return false;
  }
  return true;
}

Result<const ReadAheadRows::Cell*, std::string> RowCursor::next_kept() {
  if (std::string error; !may_fetch(error)) {
    if (!error.empty()) return Err(std::move(error));
    return nullptr;
  }
  const ReadAheadRows& rows = *table_->rows_;
  if (next_read_ahead_ == rows.row_count()) {
    finish();
    return nullptr;
  }
  const ReadAheadRows::Cell* cells = rows.row_cells(next_read_ahead_++);
  // With a limit of 2 the allowance goes 2, 1, 0, and the third fetch ends in may_fetch().
  if (allowance_) --*allowance_;
  mark_mid_table();
  return cells;
}

Result<bool, std::string> RowCursor::next() {
  if (running_ && table_->materialised()) {
    auto cells = next_kept();
    if (!cells) return Err(std::move(cells).error());
    if (*cells == nullptr) return false;
    // next_kept() has already moved the index on, so the row it fetched is one behind.
    table_->rows_->load_row(next_read_ahead_ - 1, row_);
    return true;
  }
  if (std::string error; !may_fetch(error)) {
    if (!error.empty()) return Err(std::move(error));
    return false;
  }
  ResultTable& t = *table_;
  auto row = t.stmt().step();  // resets the statement itself on failure
  if (!row || !*row) {
    finish();
    if (!row) return Err(storage_error_to_text(row.error()));
    return false;
  }
  if (allowance_) --*allowance_;
  mark_mid_table();
  sqlite3_stmt* stmt = t.stmt().get();
  row_.resize(t.column_count());
  for (std::size_t i = 0; i < row_.size(); ++i) {
    row_[i] = types::render_value_cell(column_value_ref(stmt, static_cast<int>(i)));
  }
  return true;
}

}  // namespace nuxo::core
