#include "core/backends/default/runtime/command_plans.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/maintenance.h"
#include "core/errors.h"

namespace nuxo::core {
namespace {

// The second member gets one zero byte per column: `columns` 4, as for the migration report, gives
// four zeros.
Op yield(std::string sql, std::size_t columns) {
  return Op{Op::YieldSelect{std::move(sql), std::vector<std::uint8_t>(columns, 0)}};
}

std::string invalid(std::string_view message) { return query_error_to_text(QueryError::invalid_query(std::string(message))); }

bool is_pragma_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return is_plain_identifier(name);
  return is_plain_identifier(name.substr(0, dot)) && is_plain_identifier(name.substr(dot + 1));
}

}  // namespace

Result<StatementPlan, std::string> analyze_plan(const Database& db) {
  if (auto r = ensure_schema_writable(db, "ANALYZE"); !r) return Err(std::move(r).error());
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(Op{Op::Exec{"ANALYZE;"}});
  plan.ops.push_back(Op{Op::Exec{"PRAGMA optimize;"}});
  plan.ops.push_back(Op{Op::Commit{}});
  // Stands after Commit, so the message row is produced outside the write transaction.
  plan.ops.push_back(yield("SELECT 'ANALYZE done' AS msg", 0));
  return plan;
}

Result<StatementPlan, std::string> pragma_plan(std::string_view name, const std::optional<PragmaValue>& value) {
  if (!is_pragma_name(name)) return Err(invalid(msg::kInvalidPragmaName));
  std::string sql;
  if (!value) {
    sql = fmt::format("PRAGMA {};", name);
  } else if (const auto* word = std::get_if<PragmaWord>(&*value)) {
    if (!is_plain_identifier(word->text)) return Err(invalid(msg::kInvalidPragmaWord));
    sql = fmt::format("PRAGMA {}={};", name, word->text);
  } else if (const auto* integer = std::get_if<std::int64_t>(&*value)) {
    sql = fmt::format("PRAGMA {}={};", name, int_sql_literal(*integer));
  } else {
    sql = fmt::format("PRAGMA {}={};", name, sql_string_literal(std::get<std::string>(*value)));
  }
  StatementPlan plan;
  plan.ops.push_back(Op{Op::Exec{std::move(sql)}});
  // Several pragmas do nothing, or fail, inside a transaction.
  plan.statement_transaction = false;
  return plan;
}

Result<StatementPlan, std::string> vacuum_plan(const Database& db) {
  if (auto r = ensure_schema_writable(db, "VACUUM DATABASE"); !r) return Err(std::move(r).error());
  StatementPlan plan;
  // SQLite cannot vacuum inside a transaction, hence no BeginImmediate and Commit around this op,
  // unlike in analyze_plan.
  plan.ops.push_back(Op{Op::VacuumDatabase{}});
  plan.ops.push_back(yield("SELECT 'VACUUM done' AS msg", 1));
  return plan;
}

StatementPlan migrate_plan() {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::MigrateDatabase{}});
  plan.ops.push_back(yield("SELECT from_version, to_version, status, detail FROM temp.__nuxo_migration_report", 4));
  return plan;
}

}  // namespace nuxo::core
