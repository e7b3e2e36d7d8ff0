#pragma once
// The engine's functions as the analyzer sees them: a call the lowerings do
// not know, or whose argument count or DISTINCT they refuse wherever it
// stands, is refused where it is written, before any statement of its script
// runs.

#include "ql/analyzer/function_catalog.h"

namespace nuxo::core {

// Shared by every script; stateless.
const ql::analyzer::FunctionCatalog& engine_function_catalog();

}  // namespace nuxo::core
