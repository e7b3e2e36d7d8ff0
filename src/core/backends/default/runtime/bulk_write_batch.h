#pragma once
// The op list of a set-wise bound-row write: BeginImmediate, the bind op of
// the rows, the batch, Commit.

#include <string>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/op.h"

namespace nuxo::core {

StatementPlan bulk_write_plan(Op bind, std::string batch_sql);

// The text a failed dictionary write fails the statement with.
std::string dict_ensure_error_text(DictEnsureError error);

}  // namespace nuxo::core
