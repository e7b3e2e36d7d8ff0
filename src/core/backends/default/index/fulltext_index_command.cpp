#include "core/backends/default/index/fulltext_index_command.h"

#include "core/backends/default/index/index_messages.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "core/errors.h"

namespace nuxo::core {

Result<StatementPlan, std::string> create_fulltext_index_plan(Database& db, const ql::analyzer::CreateFulltextIndex&) {
  if (auto r = ensure_schema_writable(db, "CREATE FULLTEXT INDEX"); !r) return Err(std::move(r).error());
  if (!db.fulltext_root())
    return Err(msg::index_needs_file_database("CREATE FULLTEXT INDEX", msg::kFulltextEngine));
  return Err(query_error_to_text(not_built_yet("full-text indexes")));
}

}  // namespace nuxo::core
