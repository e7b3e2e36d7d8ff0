/*
 * Opens a SELECT as a result table and, on request, copies its rows into memory so that its
 * statement can be let go. Opening borrows the kept prepared statement when it can be lent,
 * prepares a new one otherwise, and then binds values and sets column kinds. Materialising runs
 * the statement from its start and packs the rendered cells into ReadAheadRows, which holds their
 * texts in its own buffers. A table emptied of its statement this way can be reopened on the kept
 * one and refill the same row storage.
 */
#include "core/backends/default/runtime/result_table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/value/column_value.h"
#include "core/database/database.h"

namespace nuxo::core {

types::CellValue owned_cell(const types::CellValue& cell) {
  types::CellValue out = cell;
  switch (cell.kind) {
    case types::CellKind::BorrowedText:
      out.kind = types::CellKind::OwnedText;
      break;
    case types::CellKind::BorrowedJson:
      out.kind = types::CellKind::OwnedJson;
      break;
    case types::CellKind::Null:
    case types::CellKind::Bool:
    case types::CellKind::Integer:
    case types::CellKind::Float:
    case types::CellKind::OwnedText:
    case types::CellKind::OwnedJson:
      return out;
  }
  // Only the borrowed kinds get here. The view is cleared so that the copy no longer points into
  // the source's buffer.
  out.owned = std::string(cell.borrowed);
  out.borrowed = {};
  return out;
}

ReadAheadRows::~ReadAheadRows() {
  for (TextChunk& chunk : chunks_) give_text_chunk(std::move(chunk));
}

// Ends the life of every text kept so far, including those that rows filled by load_row() point
// to. The column count stays, so the storage can only be refilled with rows of the same width.
void ReadAheadRows::clear() {
  for (TextChunk& chunk : chunks_) give_text_chunk(std::move(chunk));
  chunks_.clear();
  more_cells_.clear();
  rows_ = 0;
  cell_count_ = 0;
  free_ = first_texts_;
  free_size_ = sizeof(first_texts_);
  next_chunk_ = 0;
}

// The kept bytes have no terminator, so the caller must store the size beside the pointer. Empty
// text takes no space and gives null.
const char* ReadAheadRows::keep_text(std::string_view text) {
  if (text.empty()) return nullptr;
  if (text.size() > free_size_) {
    // Chunks double from 16 KiB up to 1 MiB; a longer text has its own.
    constexpr std::size_t kFirstChunk = std::size_t{16} << 10;
    constexpr std::size_t kLastChunk = std::size_t{1} << 20;
    // An oversized text moves the doubling on as well: a first chunk taken for a 3 MiB text is 3
    // MiB long, and the next one is 32 KiB.
    next_chunk_ = next_chunk_ == 0 ? kFirstChunk : std::min(next_chunk_ * 2, kLastChunk);
    chunks_.push_back(take_text_chunk(std::max(next_chunk_, text.size())));
    // What was left of the previous buffer stays unused, because a text is never split: with 10
    // bytes free, an 11-byte text opens a new chunk.
    free_ = chunks_.back().bytes.get();
    free_size_ = chunks_.back().size;
  }
  char* kept = free_;
  std::memcpy(kept, text.data(), text.size());
  free_ += text.size();
  free_size_ -= text.size();
  return kept;
}

// Cells fill the inline array first. The first one past it copies them all into the vector, so
// that the cells of a row always lie side by side. The reference holds only until the next call,
// which may move the vector.
ReadAheadRows::Cell& ReadAheadRows::next_cell() {
  if (cell_count_ < kFirstCells) return first_cells_[cell_count_++];
  if (cell_count_ == kFirstCells) {
    more_cells_.reserve(2 * kFirstCells);
    more_cells_.assign(first_cells_, first_cells_ + kFirstCells);
  }
  ++cell_count_;
  return more_cells_.emplace_back();
}

// Text is stored as borrowed even when it came in owned, since its bytes now belong to this
// object. A Bool travels in the integer field as 0 or 1.
void ReadAheadRows::append(const types::CellValue& cell) {
  Cell& out = next_cell();
  switch (cell.kind) {
    case types::CellKind::Null: out.kind = cell.kind; out.integer = 0; return;
    case types::CellKind::Bool: out.kind = cell.kind; out.integer = cell.boolean ? 1 : 0; return;
    case types::CellKind::Integer: out.kind = cell.kind; out.integer = cell.integer; return;
    case types::CellKind::Float: out.kind = cell.kind; out.real = cell.real; return;
    case types::CellKind::BorrowedText:
    case types::CellKind::OwnedText: out.kind = types::CellKind::BorrowedText; break;
    case types::CellKind::BorrowedJson:
    case types::CellKind::OwnedJson: out.kind = types::CellKind::BorrowedJson; break;
  }
  const std::string_view text = cell.text();
  out.text = keep_text(text);
  out.size = text.size();
}

// `out` may still hold an earlier row, so every field is reset before the one that matters is set.
// Texts point into this object and last until clear() or its destruction.
void ReadAheadRows::load_row(std::size_t row, std::vector<types::CellValue>& out) const {
  out.resize(columns_);
  const Cell* cells = row_cells(row);
  for (std::size_t i = 0; i < columns_; ++i) {
    const Cell& c = cells[i];
    types::CellValue& cell = out[i];
    cell.kind = c.kind;
    cell.boolean = false;
    cell.integer = 0;
    cell.real = 0.0;
    cell.borrowed = {};
    cell.owned.clear();
    switch (c.kind) {
      case types::CellKind::Bool: cell.boolean = c.integer != 0; break;
      case types::CellKind::Integer: cell.integer = c.integer; break;
      case types::CellKind::Float: cell.real = c.real; break;
      case types::CellKind::BorrowedText:
      case types::CellKind::BorrowedJson: cell.borrowed = c.text_view(); break;
      // append() never stores the owned kinds, so there is no text to load for them.
      case types::CellKind::Null:
      case types::CellKind::OwnedText:
      case types::CellKind::OwnedJson: break;
    }
  }
}

const std::vector<std::string>& ResultTable::column_names() const {
  static const std::vector<std::string> kNone;
  return column_names_ ? *column_names_ : kNone;
}

Status<std::string> ResultTable::check_fresh() const {
  if (stale()) return Err(std::string(msg::kStaleResultTable));
  return {};
}

Status<std::string> ResultTable::materialise() {
  // No real result reaches this count, so a false answer needs no handling here.
  auto done = materialise_if_at_most(std::numeric_limits<std::size_t>::max());
  if (!done) return Err(std::move(done).error());
  return {};
}

// Gives false once a row beyond `most` turns up. With `most` 2, a third row gives false, while
// exactly two rows give true, as does a row limit of 2, which ends the loop without another step.
// On false or an error the table keeps its statement, but rows stored earlier are gone.
Result<bool, std::string> ResultTable::materialise_if_at_most(std::size_t most) {
  const std::size_t columns = column_count();
  std::unique_ptr<ReadAheadRows> rows = std::move(rows_);
  if (rows) {
    rows->clear();
  } else {
    rows = std::make_unique<ReadAheadRows>(columns);
  }
  Statement& select = stmt();
  sqlite3_stmt* raw = select.get();
  sqlite3_reset(raw);
  std::optional<std::uint64_t> left = row_limit_;
  // An absent limit never equals 0, so the loop then runs until the SELECT ends.
  while (left != 0) {
    auto row = select.step();  // resets the statement itself on failure
    if (!row) return Err(storage_error_to_text(row.error()));
    if (!*row) break;
    if (rows->row_count() == most) {
      sqlite3_reset(raw);
      return false;
    }
    for (std::size_t i = 0; i < columns; ++i) {
      // SQLite's column text is good only until the next step; append() copies it before that.
      rows->append(types::render_value_cell(column_value_ref(raw, static_cast<int>(i))));
    }
    rows->end_row();
    if (left) --*left;
  }
  rows_ = std::move(rows);
  // Released: a lease goes back reset, an own statement is finalized.
  lease_ = SelectLease();
  own_stmt_ = Statement();
  // reopen_kept_result_table() turns down a table that still has a generation source or a lease.
  generation_source_.reset();
  return true;
}

// Makes `table` (new) the table of `select_sql`, as open_result_table()
// describes, but for its values and column kinds, which the opens set.
Status<std::string> fill_result_table(ResultTable& table, Database& db, std::string_view select_sql,
                                      std::optional<std::uint64_t> row_limit,
                                      const std::shared_ptr<PreparedSelect>& kept) {
  // Stays false for a lent statement: the code below keeps one only if preparing it read no
  // temporary table.
  bool reads_temp = false;
  if (auto lease = kept ? PreparedSelect::lend(kept) : std::nullopt) {
    table.lease_ = std::move(*lease);
  } else {
    db.temp_read_probe().start();
    auto stmt = db.connection().prepare(select_sql);
    // Stopped before the error check, so that a failed prepare does not leave the probe running.
    reads_temp = db.temp_read_probe().stop();
    if (!stmt) return Err(storage_error_to_text(stmt.error()));
    if (kept && kept->empty() && !kept->reads_temp()) {
      if (reads_temp) {
        kept->mark_reads_temp();
      } else {
        table.lease_ = PreparedSelect::keep_and_lend(kept, std::move(*stmt));
      }
    }
    // Reached without a lease when nothing is to be kept, the SELECT reads temporary tables, or
    // `kept` holds a statement it could not lend.
    if (!table.lease_) table.own_stmt_ = std::move(*stmt);
  }
  sqlite3_stmt* stmt = table.stmt().get();
  const int count = sqlite3_column_count(stmt);
  if (table.lease_ && kept->column_names() && kept->column_names()->size() == static_cast<std::size_t>(count)) {
    table.column_names_ = kept->column_names();
  } else {
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      // SQLite returns null for a name when it runs out of memory.
      names->emplace_back(name != nullptr ? name : "");
    }
    table.column_names_ = std::move(names);
    // Tables on the same kept statement share one list, and reopening compares it by pointer.
    if (table.lease_) kept->set_column_names(table.column_names_);
  }
  table.row_limit_ = row_limit;
  table.activity_ = db.activity();
  if (reads_temp) {
    table.generation_source_ = db.statement_generation();
    // The number is copied while the source stays shared, so the two can differ later.
    table.generation_ = *db.statement_generation();
  }
  return {};
}

Result<ResultTable, std::string> open_result_table(Database& db, std::string_view select_sql,
                                                   std::vector<std::uint8_t> column_kinds,
                                                   std::optional<std::uint64_t> row_limit,
                                                   const std::shared_ptr<PreparedSelect>& kept,
                                                   std::span<const types::SqlValue> params,
                                                   std::span<const BoundBlob> constants) {
  ResultTable table{ResultTable::Made{}};
  if (auto filled = fill_result_table(table, db, select_sql, row_limit, kept); !filled) {
    return Err(std::move(filled).error());
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto bound = bind_sql_value(table.stmt(), static_cast<int>(i + 1), types::sql_value_ref(params[i]));
    if (!bound) return Err(storage_error_to_text(bound.error()));
  }
  // The table holds the constants because their bytes are bound in place and must outlast the
  // statement's use of them.
  table.constants_.assign(constants.begin(), constants.end());
  for (std::size_t i = 0; i < constants.size(); ++i) {
    // Constants follow the parameters: with two parameters, the first constant is number 3.
    auto bound = table.stmt().bind_blob_in_place(static_cast<int>(params.size() + i + 1), constants[i].bytes());
    if (!bound) return Err(storage_error_to_text(bound.error()));
  }
  // Columns without a given kind get 0, and surplus kinds are cut.
  column_kinds.resize(table.column_count(), 0);
  table.column_kinds_ = std::move(column_kinds);
  return table;
}

// Fits only a table whose rows were stored, with the same shared kinds and names by pointer, not
// by content. The old rows stay until the next materialising clears them. False from a failed bind
// leaves the table with the new lease and limit, so it is not as it was before the call.
bool reopen_kept_result_table(ResultTable& table, const std::shared_ptr<PreparedSelect>& kept,
                              const std::shared_ptr<const std::vector<std::uint8_t>>& column_kinds,
                              std::optional<std::uint64_t> row_limit, std::span<const types::SqlValueRef> params) {
  if (!table.rows_ || table.lease_ || table.generation_source_ || !column_kinds ||
      table.shared_kinds_ != column_kinds || table.column_names_ != kept->column_names()) {
    return false;
  }
  auto lease = PreparedSelect::lend(kept);
  if (!lease) return false;
  table.lease_ = std::move(*lease);
  table.row_limit_ = row_limit;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!bind_sql_value(table.stmt(), static_cast<int>(i + 1), params[i])) return false;
  }
  return true;
}

Result<std::shared_ptr<ResultTable>, std::string> open_shared_result_table(
    Database& db, std::string_view select_sql, const std::shared_ptr<const std::vector<std::uint8_t>>& column_kinds,
    std::optional<std::uint64_t> row_limit, const std::shared_ptr<PreparedSelect>& kept,
    std::span<const types::SqlValueRef> params) {
  auto table = std::make_shared<ResultTable>(ResultTable::Made{});
  if (auto filled = fill_result_table(*table, db, select_sql, row_limit, kept); !filled) {
    return Err(std::move(filled).error());
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto bound = bind_sql_value(table->stmt(), static_cast<int>(i + 1), params[i]);
    if (!bound) return Err(storage_error_to_text(bound.error()));
  }
  // Kinds are shared only when they fit the column count; otherwise the table gets its own copy,
  // brought to that length, and cannot be reopened.
  if (column_kinds && column_kinds->size() == table->column_count()) {
    table->shared_kinds_ = column_kinds;
  } else {
    if (column_kinds) table->column_kinds_ = *column_kinds;
    table->column_kinds_.resize(table->column_count(), 0);
  }
  return table;
}

}  // namespace nuxo::core
