/*
 * Builds one SQL batch that drops, recreates and fills a temporary one-row table, so a repeated
 * report replaces the earlier one instead of adding to it.
 */
#include "core/backends/default/runtime/migration_report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/sql/sql_text.h"
#include "core/database/migration.h"

namespace nuxo::core {

std::string migration_report_sql(const MigrationReport& report) {
  // The bare keyword goes unquoted into the INSERT as an SQL null; steps a and b give the quoted
  // text 'a,b'.
  std::string detail = "NULL";
  if (!report.steps.empty()) detail = sql_string_literal(fmt::format("{}", fmt::join(report.steps, ",")));
  return fmt::format(
      "DROP TABLE IF EXISTS temp.__nuxo_migration_report;CREATE TEMP TABLE __nuxo_migration_report(from_version "
      "INTEGER NOT NULL,to_version INTEGER NOT NULL,status TEXT NOT NULL,detail TEXT);INSERT INTO "
      "__nuxo_migration_report(from_version, to_version, status, detail)VALUES ({}, {}, {}, {});",
      report.from_version, report.to_version,
      sql_string_literal(report.migrated ? "migrated" : "already_current"), detail);
}

}  // namespace nuxo::core
