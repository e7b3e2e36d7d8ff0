#pragma once
// The way from a script text to the statements a stream runs: the compiled
// script from the handle's cache (compiled on a miss), then the run's
// parameters bound to every statement. Each statement is planned later, when
// the stream reaches it.

#include <string>
#include <string_view>

#include "core/backends/default/runtime/script_front_end.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
class QueryParams;

// Fails the whole script, before anything runs, at a compile, parameter or
// validation error.
Result<PendingStatements, std::string> plan_script(Database& db, std::string_view text, const QueryParams& params);

}  // namespace nuxo::core
