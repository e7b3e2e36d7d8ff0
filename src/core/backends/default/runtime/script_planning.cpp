#include "core/backends/default/runtime/script_planning.h"

#include "core/backends/default/runtime/script_cache.h"
#include "core/database/database.h"

namespace nuxo::core {

Result<PendingStatements, std::string> plan_script(Database& db, std::string_view text, const QueryParams& params) {
  auto script = db.script_cache().get_or_compile(text, db.script_front_end());
  if (!script) return Err(std::move(script).error());
  return (*script)->bind(params);
}

}  // namespace nuxo::core
