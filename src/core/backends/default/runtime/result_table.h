#pragma once
// One result of a statement stream: the statement's final SELECT, prepared
// but not started, with its column names and kinds. Rows are produced only
// when a reader (row cursor, JSON rows) steps it, each from the first row.
// A writing statement reads its rows ahead instead (materialise()), before
// it commits, so that a failing row fails the statement; its readers then
// take the rows from memory and the SELECT is gone.
//
// A table whose SELECT reads the engine's temporary objects is readable only
// until the next statement runs on the handle (that statement's cleanup drops
// or refills them); reading it later fails with the stale-table message.
// Tables over stored data only, and rows read ahead, keep working.
//
// Lifetime: the table lives independently of its stream; it finalizes its
// statement when dropped. It is used on the handle's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/handle_activity.h"
#include "core/backends/default/runtime/prepared_select.h"
#include "core/backends/default/runtime/text_chunk_pool.h"
#include "core/backends/default/sql/bound_constants.h"
#include "core/sqlite/connection.h"
#include "types/cell/cell_value.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Database;
class RowCursor;

// One row whose cells own their texts.
using OwnedRow = std::vector<types::CellValue>;

// `cell` with its text, if borrowed, copied into the cell.
types::CellValue owned_cell(const types::CellValue& cell);

// Rows read ahead: their cells one after another, row after row, and the
// cells' texts copied into memory that never moves, so a text lives exactly
// as long as the rows. Most results are a few short rows: their first cells
// and texts fit in the rows' own buffers; more cells move to the heap, more
// texts take chunks from the text chunk pool.
class ReadAheadRows {
 public:
  // One cell as read: its text, if any, in the rows' memory.
  struct Cell {
    types::CellKind kind = types::CellKind::Null;  // never an owned kind
    std::size_t size = 0;                          // of the text
    union {
      std::int64_t integer;  // a Bool's 0 or 1 too
      double real;
      const char* text;
    };
    std::string_view text_view() const { return size != 0 ? std::string_view(text, size) : std::string_view(); }
  };

  explicit ReadAheadRows(std::size_t columns) : columns_(columns) {}
  ReadAheadRows(const ReadAheadRows&) = delete;
  ReadAheadRows& operator=(const ReadAheadRows&) = delete;
  // Gives the chunks back to the text chunk pool.
  ~ReadAheadRows();

  // No rows, as made; the chunks go back to the text chunk pool.
  void clear();

  std::size_t row_count() const { return rows_; }
  // Whether every text fits in the rows' own buffer, no chunk taken.
  bool texts_in_place() const { return chunks_.empty(); }
  std::size_t column_count() const { return columns_; }

  // Appends one cell of the row being read; its text is copied.
  void append(const types::CellValue& cell);
  // Ends the row being read (after column_count() cells).
  void end_row() { ++rows_; }

  // The column_count() cells of row `row`.
  const Cell* row_cells(std::size_t row) const { return cells() + row * columns_; }
  // The cells of row `row` into `out` (resized to column_count()); texts
  // borrow the rows' memory.
  void load_row(std::size_t row, std::vector<types::CellValue>& out) const;

 private:
  static constexpr std::size_t kFirstCells = 8;

  const Cell* cells() const { return more_cells_.empty() ? first_cells_ : more_cells_.data(); }
  Cell& next_cell();
  const char* keep_text(std::string_view text);

  std::size_t columns_ = 0;
  std::size_t rows_ = 0;
  std::size_t cell_count_ = 0;
  Cell first_cells_[kFirstCells];
  std::vector<Cell> more_cells_;  // every cell once there are more than kFirstCells
  std::vector<TextChunk> chunks_;
  char first_texts_[256];
  char* free_ = first_texts_;
  std::size_t free_size_ = sizeof(first_texts_);
  std::size_t next_chunk_ = 0;
};

class ResultTable {
  struct Made {
    explicit Made() = default;
  };

 public:
  // Only open_result_table() and its like make tables.
  explicit ResultTable(Made) {}
  ResultTable(ResultTable&&) noexcept = default;
  ResultTable& operator=(ResultTable&&) noexcept = default;
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  const std::vector<std::string>& column_names() const;
  // One ColumnKind per column.
  const std::vector<std::uint8_t>& column_kinds() const { return shared_kinds_ ? *shared_kinds_ : column_kinds_; }
  std::size_t column_count() const { return column_names_ ? column_names_->size() : 0; }
  std::optional<std::uint64_t> row_limit() const { return row_limit_; }

  // Fails with the stale-table message once a later statement has run, for a
  // table over the engine's temporary objects.
  Status<std::string> check_fresh() const;
  bool stale() const { return generation_source_ && *generation_source_ != generation_; }

  // Steps the SELECT through every row it yields under the row limit and
  // keeps the rows; the SELECT is then released. A failing row fails the
  // call and the table keeps its SELECT.
  [[nodiscard]] Status<std::string> materialise();
  // The same when the SELECT yields at most `most` rows (true); with more,
  // nothing is kept, the SELECT is reset and the table reads it afresh
  // (false).
  [[nodiscard]] Result<bool, std::string> materialise_if_at_most(std::size_t most);
  bool materialised() const { return rows_ != nullptr; }
  // Rows read ahead whose texts take no chunk: cheap to keep for reuse.
  bool light() const { return rows_ && rows_->texts_in_place(); }

 private:
  friend Result<ResultTable, std::string> open_result_table(Database& db, std::string_view select_sql,
                                                            std::vector<std::uint8_t> column_kinds,
                                                            std::optional<std::uint64_t> row_limit,
                                                            const std::shared_ptr<PreparedSelect>& kept,
                                                            std::span<const types::SqlValue> params,
                                                            std::span<const BoundBlob> constants);
  friend Result<std::shared_ptr<ResultTable>, std::string> open_shared_result_table(
      Database& db, std::string_view select_sql,
      const std::shared_ptr<const std::vector<std::uint8_t>>& column_kinds, std::optional<std::uint64_t> row_limit,
      const std::shared_ptr<PreparedSelect>& kept, std::span<const types::SqlValueRef> params);
  friend class RowCursor;
  friend Result<RowCursor, std::string> open_row_cursor(std::shared_ptr<ResultTable> table);
  friend Status<std::string> fill_result_table(ResultTable& table, Database& db, std::string_view select_sql,
                                               std::optional<std::uint64_t> row_limit,
                                               const std::shared_ptr<PreparedSelect>& kept);
  friend bool reopen_kept_result_table(ResultTable& table, const std::shared_ptr<PreparedSelect>& kept,
                                       const std::shared_ptr<const std::vector<std::uint8_t>>& column_kinds,
                                       std::optional<std::uint64_t> row_limit,
                                       std::span<const types::SqlValueRef> params);

  Statement& stmt() { return lease_ ? lease_.statement() : own_stmt_; }

  // The SELECT: a kept statement on loan, else the table's own.
  Statement own_stmt_;
  SelectLease lease_;
  // Shared with the kept SELECT's other tables; null only moved from.
  std::shared_ptr<const std::vector<std::string>> column_names_;
  // The column kinds: the table's own, or shared with the plan that keeps
  // its SELECT when they are as many as the columns.
  std::vector<std::uint8_t> column_kinds_;
  std::shared_ptr<const std::vector<std::uint8_t>> shared_kinds_;
  std::optional<std::uint64_t> row_limit_;
  // Set only for a table over temporary objects: the handle's statement count
  // and its value when the table was made.
  std::shared_ptr<const std::uint64_t> generation_source_;
  std::uint64_t generation_ = 0;
  // Advanced by every reader that starts the statement; a reader whose number
  // is no longer current has been superseded.
  std::uint64_t reader_serial_ = 0;
  // The rows read ahead, once materialised. A table opened again by
  // reopen_kept_result_table() hands them, emptied, to its next read-ahead.
  std::unique_ptr<ReadAheadRows> rows_;
  // The handle's open readers, which counts the table's cursors mid-table.
  std::shared_ptr<HandleActivity> activity_;
  // The BLOBs bound in place to the SELECT's last parameters.
  std::vector<BoundBlob> constants_;
};

// Prepares `select_sql` (exactly one statement) and reads its column names;
// `column_kinds` is padded with 0 or cut to the column count. With `kept`,
// the table borrows the statement kept there when it is free; an empty
// `kept` keeps this prepare unless the SELECT reads temporary objects.
// `params` are bound to ?1, ?2, ... of the statement, then `constants`
// after them, which the table shares and SQLite reads without a copy.
Result<ResultTable, std::string> open_result_table(Database& db, std::string_view select_sql,
                                                   std::vector<std::uint8_t> column_kinds,
                                                   std::optional<std::uint64_t> row_limit,
                                                   const std::shared_ptr<PreparedSelect>& kept = nullptr,
                                                   std::span<const types::SqlValue> params = {},
                                                   std::span<const BoundBlob> constants = {});

// The same, made in place in a shared table (one allocation, no moves), for a
// SELECT without bound constants; the table shares `column_kinds` (null: no
// kinds), and `params` are read only while the table is opened.
Result<std::shared_ptr<ResultTable>, std::string> open_shared_result_table(
    Database& db, std::string_view select_sql, const std::shared_ptr<const std::vector<std::uint8_t>>& column_kinds,
    std::optional<std::uint64_t> row_limit, const std::shared_ptr<PreparedSelect>& kept,
    std::span<const types::SqlValueRef> params);

// Makes `table`, an earlier table of `kept`'s SELECT that nobody else holds
// and whose rows were read ahead, the table of that SELECT again with
// `params` bound, as open_shared_result_table() would with `column_kinds`:
// no allocation. False, with `table` unusable, when it does not fit (other
// kinds or names, the statement lent) or a value does not bind.
bool reopen_kept_result_table(ResultTable& table, const std::shared_ptr<PreparedSelect>& kept,
                              const std::shared_ptr<const std::vector<std::uint8_t>>& column_kinds,
                              std::optional<std::uint64_t> row_limit, std::span<const types::SqlValueRef> params);

}  // namespace nuxo::core
