#include "core/backends/default/runtime/row_cursor.h"

#include <sqlite3.h>

#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/value/column_value.h"

namespace nuxo::core {

RowCursor::RowCursor(std::shared_ptr<ResultTable> table)
    : table_(std::move(table)), allowance_(table_->row_limit()), row_(table_->column_count()) {}

RowCursor::RowCursor(RowCursor&& other) noexcept
    : table_(std::move(other.table_)),
      allowance_(other.allowance_),
      serial_(other.serial_),
      running_(other.running_),
      mid_table_(other.mid_table_),
      next_read_ahead_(other.next_read_ahead_),
      row_(std::move(other.row_)) {
  other.running_ = false;
  other.mid_table_ = false;
}

RowCursor::~RowCursor() { finish(); }

bool RowCursor::rows_stay() const { return table_ && table_->materialised(); }

void RowCursor::finish() {
  if (running_ && !table_->materialised() && table_->reader_serial_ == serial_) sqlite3_reset(table_->stmt().get());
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
  if (cursor.allowance_ == 0) return cursor;
  // Restart from the first row; a failure of an earlier reader's last step
  // is that reader's, not ours.
  if (!t.materialised()) sqlite3_reset(t.stmt().get());
  cursor.running_ = true;
  return cursor;
}

Result<bool, std::string> RowCursor::next() {
  if (!running_) return false;
  if (allowance_ == 0) {
    finish();
    return false;
  }
  ResultTable& t = *table_;
  if (t.reader_serial_ != serial_) {
    finish();  // leaves the new reader's statement alone
    return Err(std::string(msg::kSupersededCursor));
  }
  if (auto fresh = t.check_fresh(); !fresh) {
    finish();
    return Err(std::move(fresh).error());
  }
  if (t.materialised()) {
    if (next_read_ahead_ == t.rows_->row_count()) {
      finish();
      return false;
    }
    t.rows_->load_row(next_read_ahead_++, row_);
    if (allowance_) --*allowance_;
    mark_mid_table();
    return true;
  }
  auto row = t.stmt().step();  // resets the statement itself on failure
  if (!row || !*row) {
    finish();
    if (!row) return Err(storage_error_to_text(row.error()));
    return false;
  }
  if (allowance_) --*allowance_;
  mark_mid_table();
  sqlite3_stmt* stmt = t.stmt().get();
  for (std::size_t i = 0; i < row_.size(); ++i) {
    row_[i] = types::render_value_cell(column_value_ref(stmt, static_cast<int>(i)));
  }
  return true;
}

}  // namespace nuxo::core
