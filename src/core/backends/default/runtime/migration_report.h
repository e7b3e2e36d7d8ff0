#pragma once
// The table through which MIGRATE DATABASE reports to the host:
// temp.__nuxo_migration_report(from_version, to_version, status, detail).

#include <string>

namespace nuxo::core {

struct MigrationReport;

// The batch that recreates the table with the report's one row: status
// 'migrated' or 'already_current', detail the step names joined by "," or
// NULL when no step ran.
std::string migration_report_sql(const MigrationReport& report);

}  // namespace nuxo::core
