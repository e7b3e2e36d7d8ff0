#pragma once
// The Cypher front end of the runtime: a script text parsed, analysed and
// compiled into statements, each bound to the run's parameters and planned
// by the dispatcher when the stream reaches it.

#include <memory>

#include "core/backends/default/runtime/script_front_end.h"

namespace nuxo::core {

// The front end every handle starts with. A script the compiler refuses
// fails with the compiler's report; binding substitutes the run's
// parameters into copies of the compiled statements that refer to any and
// validates them, the first error failing the whole script (a statement
// without parameters is shared as compiled, and its read plan is reused
// while the catalog stands, see plan_reuse.h; a read whose parameters can
// all be bound keeps its plan per parameter signature, see
// param_plan_cache.h); planning a statement takes the fast paths, else the
// dispatcher. Stateless, shared by every handle.
std::shared_ptr<ScriptFrontEnd> cypher_front_end();

}  // namespace nuxo::core
