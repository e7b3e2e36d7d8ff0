#pragma once
// Plans of the statements that are not query blocks: ANALYZE, PRAGMA,
// VACUUM DATABASE, MIGRATE DATABASE and the constraint commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// ANALYZE runs in a write transaction, then yields one row, msg = 'ANALYZE
// done'. Refused below the current schema version.
Result<StatementPlan, std::string> analyze_plan(const Database& db);

// The value of "PRAGMA name = value": a bare word, an integer or a string.
struct PragmaWord {
  std::string text;
};
using PragmaValue = std::variant<PragmaWord, std::int64_t, std::string>;

// One "PRAGMA {name};" or "PRAGMA {name}={value};" run outside any
// transaction, no result table. The name (and a word value) must be an
// identifier of ASCII letters, digits and underscores not starting with a
// digit, the name optionally after "schema."; integers and strings are
// written by the literal routines. Anything else is an invalid query.
Result<StatementPlan, std::string> pragma_plan(std::string_view name, const std::optional<PragmaValue>& value);

// VACUUM DATABASE, then one row msg = 'VACUUM done'. Refused below the
// current schema version; inside a transaction its op refuses to run.
Result<StatementPlan, std::string> vacuum_plan(const Database& db);

// MIGRATE DATABASE, then the report's one row (from_version, to_version,
// status, detail). Planned on every accepted schema version.
StatementPlan migrate_plan();

}  // namespace nuxo::core
