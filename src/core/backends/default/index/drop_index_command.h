#pragma once
// DROP INDEX: removes the vector, full-text and property indexes of a name
// (catalog, queue, cache and registry rows and SQLite indexes in the
// statement's transaction, sidecar directories once that transaction has
// committed). A name found nowhere is refused, unless IF EXISTS.

#include <string>

#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::ql::analyzer {
struct DropIndexOrConstraint;
}

namespace nuxo::core {

class Database;

[[nodiscard]] Result<StatementPlan, std::string> drop_index_plan(Database& db,
                                                                const ql::analyzer::DropIndexOrConstraint& drop);

}  // namespace nuxo::core
