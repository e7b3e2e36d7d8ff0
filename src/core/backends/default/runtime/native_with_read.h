#pragma once
// The WITH read: MATCH ... WITH ... RETURN, answered by the general read SQL
// of the MATCH and its WITH in a common table expression, with the RETURN
// projected over its columns. A WITH that filters its rows declines.

#include <span>

#include "core/backends/default/runtime/native_read_selection.h"

namespace nuxo::core {

[[nodiscard]] NativePlan native_with_read(Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
