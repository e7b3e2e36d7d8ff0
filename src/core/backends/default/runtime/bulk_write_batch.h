#pragma once
// The op list of a set-wise bound-row write: BeginImmediate, the bind op of
// the rows, the batch, Commit.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/op.h"

namespace nuxo::core {

StatementPlan bulk_write_plan(Op bind, Op batch);
StatementPlan bulk_write_plan(Op bind, std::string batch_sql);

// Ensures `names` of `dict` in sorted order, as the staged road does, so
// that new names get the same ids on both roads; ids of every name.
Result<NameIdMap, std::string> ensure_sorted_names(const Connection& conn, Catalog& catalog, Dict dict,
                                                   std::vector<std::string_view> names);

// The text a failed dictionary write fails the statement with.
std::string dict_ensure_error_text(DictEnsureError error);

}  // namespace nuxo::core
