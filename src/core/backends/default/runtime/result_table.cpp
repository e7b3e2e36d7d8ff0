#include "core/backends/default/runtime/result_table.h"

#include <sqlite3.h>

#include "core/backends/default/runtime/runtime_messages.h"
#include "core/database/database.h"

namespace nuxo::core {

Status<std::string> ResultTable::check_fresh() const {
  if (generation_source_ && *generation_source_ != generation_) return Err(std::string(msg::kStaleResultTable));
  return {};
}

Result<ResultTable, std::string> open_result_table(Database& db, std::string_view select_sql,
                                                   std::vector<std::uint8_t> column_kinds,
                                                   std::optional<std::uint64_t> row_limit) {
  db.temp_read_probe().start();
  auto stmt = db.connection().prepare(select_sql);
  const bool reads_temp = db.temp_read_probe().stop();
  if (!stmt) return Err(storage_error_to_text(stmt.error()));

  ResultTable table;
  const int count = stmt->column_count();
  table.column_names_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt->get(), i);
    table.column_names_.emplace_back(name != nullptr ? name : "");
  }
  column_kinds.resize(static_cast<std::size_t>(count), 0);
  table.column_kinds_ = std::move(column_kinds);
  table.row_limit_ = row_limit;
  table.stmt_ = std::move(*stmt);
  if (reads_temp) {
    table.generation_source_ = db.statement_generation();
    table.generation_ = *db.statement_generation();
  }
  return table;
}

}  // namespace nuxo::core
