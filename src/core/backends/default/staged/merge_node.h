#pragma once
// MERGE of one node pattern over the binds table, set-wise: for every row
// whose variable is still NULL, the nodes with the pattern's labels and key
// values are found (every match is taken, by ascending id), one node is
// created per distinct key tuple without a match, the ON CREATE and ON MATCH
// assignments are applied, and the binds table is rebuilt with one row per
// match.

#include <cstdint>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/create_from_binds.h"
#include "core/engine/ir/merge_write.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

[[nodiscard]] Status<QueryError> merge_node(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                                            const MergeNodeWrite& write, std::vector<Op>& ops);

}  // namespace nuxo::core
