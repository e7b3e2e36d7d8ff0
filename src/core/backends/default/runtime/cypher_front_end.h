#pragma once
// The Cypher front end of the runtime: a script text compiled to analysed
// statements, each bound to the run's parameters and planned by the
// dispatcher when the stream reaches it.

#include <memory>
#include <vector>

#include "core/backends/default/runtime/script_front_end.h"
#include "ql/analyzer/analyzed_statement.h"

namespace nuxo::core {

// The compiled script of these statements, as the cache keeps it: binding
// substitutes the run's parameters into copies and validates them, the first
// error failing the whole script; planning a statement takes the fast paths,
// else the dispatcher.
std::shared_ptr<const CompiledScript> analyzed_script(std::vector<ql::analyzer::AnalyzedStatement> statements);

}  // namespace nuxo::core
