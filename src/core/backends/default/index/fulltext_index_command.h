#pragma once
// CREATE FULLTEXT INDEX.

#include <string>

#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::ql::analyzer {
struct CreateFulltextIndex;
}

namespace nuxo::core {

class Database;

[[nodiscard]] Result<StatementPlan, std::string> create_fulltext_index_plan(
    Database& db, const ql::analyzer::CreateFulltextIndex& index);

}  // namespace nuxo::core
