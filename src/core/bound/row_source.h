#pragma once
// Row sources: the in-memory tables that bound virtual tables read, and the
// SQLite value each of their cells reads as (the storage form of property
// values; JSON cells as 0x03 followed by their text).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/bound/arrow_rows.h"
#include "core/query_params.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

// One bound host cell. Text and JSON text are valid UTF-8 (JSON checked by
// the binding call).
struct BindCell {
  struct Text {
    std::string value;
  };
  struct Blob {
    std::vector<std::uint8_t> value;
  };
  struct Json {
    std::string text;
  };
  // Alternative order is the cell tag: 0 Null, 1 Bool, 2 Integer, 3 Float,
  // 4 Text, 5 Blob, 6 JSON.
  std::variant<std::monostate, bool, std::int64_t, double, Text, Blob, Json> value;
};

// Rows of host cells owned by the source.
struct CellRows {
  std::vector<std::string> columns;
  std::vector<std::vector<BindCell>> rows;
};

// The rows of a row-batch parameter: `columns` are the requested names,
// each mapped to the batch column of that name (none: NULL in every row).
struct BatchRows {
  std::vector<std::string> columns;
  std::shared_ptr<const RowBatch> batch;
  std::vector<std::optional<std::size_t>> column_map;
};

// Immutable once built.
struct RowSource {
  std::variant<CellRows, BatchRows, ArrowRows> form;

  const std::vector<std::string>& columns() const;
  std::uint64_t row_count() const;
};

// A source over `batch` reading `wanted` columns by name (the first batch
// column of each name).
RowSource batch_row_source(std::shared_ptr<const RowBatch> batch, std::vector<std::string> wanted);

// The SQLite value of cell (row, column), or the message of a read failure.
Result<types::SqlValue, std::string> bind_rows_value_at(const RowSource& source, std::uint64_t row,
                                                        std::uint64_t column);

types::SqlValue storable_cell_value(const BindCell& cell);
Result<types::SqlValue, std::string> storable_param_value(const QueryParamValue& value);

}  // namespace nuxo::core
