/*
 * Makes a batch of host rows readable in SQL under a name, either in place or as a copy. Both ways
 * wrap the batch in a RowSource; the first hands it to bind_row_source, the second creates a
 * temporary table and fills it with multi-row INSERTs. Each success adds a backing to the caller's
 * list, and that list is what the final drop works from, so an object missing from it would not be
 * dropped there. Storage errors are turned into text on the way out.
 */
#include "core/backends/default/runtime/stream_row_sources.h"

#include <algorithm>
#include <memory>

#include "core/backends/default/sql/sql_text.h"
#include "core/bound/bound_tables.h"
#include "core/bound/row_source.h"
#include "core/errors.h"
#include "core/query_params.h"

namespace nuxo::core {

namespace {

// The batch's columns as they stand, each read by position.
RowSource stream_batch_source(std::shared_ptr<const RowBatch> rows) {
  BatchRows out;
  out.columns = rows->columns;
  // Column i is read from position i of the batch.
  for (std::size_t i = 0; i < out.columns.size(); ++i) out.column_map.emplace_back(i);
  // Moved last, because the lines above still read through `rows`. The source then shares
  // ownership of the batch.
  out.batch = std::move(rows);
  return RowSource{std::move(out)};
}

Status<std::string> bind_stream_value(Statement& stmt, int index, const types::SqlValue& value) {
  // The stored type picks the bind call, so integers, doubles, text and null keep their SQLite
  // type. Whatever is none of these goes to bind_blob, which is also where a type added to
  // SqlValue would land.
  Status<StorageError> r = std::visit(
      [&](const auto& v) -> Status<StorageError> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return stmt.bind_null(index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return stmt.bind_int64(index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return stmt.bind_double(index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return stmt.bind_text(index, v);
        } else {
          return stmt.bind_blob(index, v);
        }
      },
      value);
  if (!r) return Err(storage_error_to_text(r.error()));
  return {};
}

// Fills temp.<name> in chunks of at most 128 rows and 999 values per INSERT;
// the statement of a full chunk is prepared once (a statement of more rows
// costs more to prepare than its steps save).
Status<std::string> insert_stream_rows(const Connection& conn, const std::string& table, const std::string& cols,
                                const RowSource& source) {
  // Must not be zero, since the chunk size divides by it; the caller turns away a batch without
  // columns.
  const std::uint64_t n = source.columns().size();
  const std::uint64_t total = source.row_count();
  // 3 columns allow 333 rows, cut to 128; 10 columns allow 99 rows, or 990 values. Above 999
  // columns the division gives 0, raised to 1 so that the loop still advances.
  const std::uint64_t chunk = std::clamp<std::uint64_t>(999 / n, 1, 128);
  std::string group = "(";
  for (std::uint64_t c = 0; c < n; ++c) group += c == 0 ? "?" : ", ?";
  group += ")";
  // For 2 columns and k = 2 the text ends in "VALUES (?, ?), (?, ?);".
  const auto insert_of = [&](std::uint64_t k) {
    std::string sql = "INSERT INTO temp." + table + "(" + cols + ") VALUES ";
    for (std::uint64_t r = 0; r < k; ++r) {
      if (r > 0) sql += ", ";
      sql += group;
    }
    sql += ";";
    return conn.prepare(sql);
  };
  std::optional<Statement> full;
  // With chunks of 128, 300 rows go in as 128, 128 and 44. Without rows nothing is prepared and
  // the table stays empty.
  for (std::uint64_t first = 0; first < total; first += chunk) {
    const std::uint64_t k = std::min(chunk, total - first);
    std::optional<Statement> part;
    Statement* stmt = nullptr;
    if (k == chunk && full) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset. Old values
      // need no clearing, as every placeholder is bound again below.
      full->reset();
      stmt = &*full;
    } else {
      auto prepared = insert_of(k);
      if (!prepared) return Err(storage_error_to_text(prepared.error()));
      // A full-size statement outlives this round for reuse; a shorter last one ends with it.
      std::optional<Statement>& slot = k == chunk ? full : part;
      slot.emplace(std::move(*prepared));
      stmt = &*slot;
    }
    // Placeholders count from 1 through the whole statement and do not restart per row: with 3
    // columns the second row begins at 4.
    int index = 1;
    for (std::uint64_t r = first; r < first + k; ++r) {
      for (std::uint64_t c = 0; c < n; ++c) {
        auto value = bind_rows_value_at(source, r, c);
        if (!value) return Err(std::move(value).error());
        if (auto b = bind_stream_value(*stmt, index++, *value); !b) return b;
      }
    }
    if (auto r = stmt->run(); !r) return Err(storage_error_to_text(r.error()));
  }
  return {};
}

}  // namespace

Status<std::string> bind_rows_source(const Connection& conn, std::vector<BindBacking>& bound,
                                     const Op::BindRowsSource& op) {
  if (op.rows == nullptr || op.rows->columns.empty()) {
    return Err(std::string("BindRowsSource requires at least one column"));
  }
  // Each stream keeps every backing it bound until it ends, so bind into a
  // scratch list and move the entry over.
  std::vector<BindBacking> made;
  if (auto r = bind_row_source(conn, made, op.name, stream_batch_source(op.rows)); !r) {
    return Err(storage_error_to_text(r.error()));
  }
  bound.push_back(std::move(made.front()));
  return {};
}

Status<std::string> bind_rows_materialized_source(const Connection& conn, std::vector<BindBacking>& bound,
                                                  const Op::BindRowsMaterializedSource& op) {
  if (op.rows == nullptr || op.rows->columns.empty()) {
    return Err(std::string("BindRowsMaterializedSource requires at least one column"));
  }
  // Shared, because the backing keeps the source after the rows have been copied.
  auto source = std::make_shared<const RowSource>(stream_batch_source(op.rows));
  std::string cols, definitions;
  for (const auto& column : source->columns()) {
    if (!cols.empty()) {
      cols += ", ";
      definitions += ", ";
    }
    cols += sql_quote_ident(column);
    // BLOB affinity makes SQLite store values unconverted: the text "007" stays text and the
    // integer 7 stays an integer.
    definitions += sql_quote_ident(column) + " BLOB";
  }
  // The quoted form is for SQL built here; drop_existing_temp_object and the backing take the
  // plain name.
  const std::string table = sql_quote_ident(op.name);
  if (auto r = drop_existing_temp_object(conn, op.name); !r) return Err(storage_error_to_text(r.error()));
  if (auto r = conn.exec("CREATE TEMP TABLE temp." + table + "(" + definitions + ");"); !r) {
    (void)drop_existing_temp_object(conn, op.name);
    return Err(storage_error_to_text(r.error()));
  }
  // A failure may come after some chunks went in, so the partly filled table is dropped. The
  // result of that drop is ignored so that the caller sees the first error.
  if (auto r = insert_stream_rows(conn, table, cols, *source); !r) {
    (void)drop_existing_temp_object(conn, op.name);
    return r;
  }
  bound.push_back(BindBacking{op.name, std::move(source)});
  return {};
}

void drop_stream_bind_objects(const Connection& conn, std::vector<BindBacking>& bound) {
  // The objects go before the list is cleared, as a bound table may read from its backing while it
  // exists. The emptied list makes a second call do nothing.
  for (auto it = bound.rbegin(); it != bound.rend(); ++it) (void)drop_existing_temp_object(conn, it->table_name);
  bound.clear();
}

}  // namespace nuxo::core
