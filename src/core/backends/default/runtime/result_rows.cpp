/*
 * Steps a result table through a row cursor until it ends or fails, with a callback deciding what
 * becomes of each row.
 */
#include "core/backends/default/runtime/result_rows.h"

#include <memory>

#include "core/backends/default/runtime/row_cursor.h"

namespace nuxo::core {
namespace {

template <class OnRow>
Status<std::string> read_rows(ResultTable table, OnRow on_row) {
  auto cursor = open_row_cursor(std::make_shared<ResultTable>(std::move(table)));
  if (!cursor) return Err(std::move(cursor).error());
  while (true) {
    auto more = cursor->next();
    if (!more) return Err(std::move(more).error());
    // A false value is the normal end of the rows, not an error.
    if (!*more) return {};
    on_row(cursor->row());
  }
}

}  // namespace

Status<std::string> drain_result_rows(ResultTable table) {
  return read_rows(std::move(table), [](const std::vector<types::CellValue>&) {});
}

// Rows appended before an error stay in `rows`; nothing here takes them back.
Status<std::string> collect_result_rows(ResultTable table, std::vector<OwnedRow>& rows) {
  return read_rows(std::move(table), [&](const std::vector<types::CellValue>& row) {
    OwnedRow& out = rows.emplace_back();
    out.reserve(row.size());
    for (const types::CellValue& cell : row) out.push_back(owned_cell(cell));
  });
}

}  // namespace nuxo::core
