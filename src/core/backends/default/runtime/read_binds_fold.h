#pragma once
// A statement that only reads and ends in a SELECT over binds tables: the
// tables its last steps fill, each from the one before, become common table
// expressions of that SELECT, so that its rows reach the cursor as SQLite
// steps instead of after every binds row is stored. Where every folded
// table's rows leave in row-number order, the SELECT's sort by row number
// goes as well.

#include "core/backends/default/runtime/op.h"

namespace nuxo::core {

// REQUIRES: no op of `plan` writes the graph. Leaves a plan whose result
// SELECT reads no described fill (BindsFill) as it is.
void fold_read_binds(StatementPlan& plan);

}  // namespace nuxo::core
