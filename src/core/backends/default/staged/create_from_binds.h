#pragma once
// CREATE from the binds table: for every binds row, the nodes and
// relationships of one CREATE clause, with their label groups and
// properties, set-wise (one INSERT ... SELECT per declaration). The ids of
// new rows are derived from last_insert_rowid() and the row count, and the
// ids of named variables are written back into the binds table for the later
// writes and the projection.

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/graph_shape_deltas.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/backends/default/staged/write_expr.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// What every write step of a block receives.
struct Stage4Context {
  const PlanDictionaryIds& ids;
  GraphShapeMask touched;
  bool graph_shape_enabled = false;
};

// The block's binds table as the write steps read it.
struct WriteBinds {
  const std::string& table;  // unquoted
  const Stage3Schema& schema;
  WriteVarScope scope;
};

[[nodiscard]] Status<QueryError> create_from_binds(const Stage4Context& ctx, std::uint64_t& counter,
                                                   const WriteBinds& binds, const CreateWrite& write,
                                                   std::vector<Op>& ops);

// Appends the batch that ensures the label group of `labels` and returns the
// SQL of its id ("1", the empty group, for no label).
[[nodiscard]] Result<std::string, QueryError> label_group_sql(const Stage4Context& ctx, std::vector<Op>& ops,
                                                             const std::vector<std::string>& labels);


}  // namespace nuxo::core
