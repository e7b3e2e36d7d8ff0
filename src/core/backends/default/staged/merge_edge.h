#pragma once
// MERGE of one relationship between two node variables of the binds table,
// set-wise: for every row whose endpoints are bound and whose key values are
// not NULL, the relationships of the type between them with the key values
// are found (every match, by ascending id), one is created per distinct
// (endpoints, keys) tuple without a match, the ON CREATE and ON MATCH
// assignments are applied, and the binds table is rebuilt with one row per
// match. Other rows pass through with the relationship variable NULL.

#include <cstdint>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/create_from_binds.h"
#include "core/engine/ir/merge_write.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

[[nodiscard]] Status<QueryError> merge_edge(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                                            const MergeEdgeWrite& write, std::vector<Op>& ops);

}  // namespace nuxo::core
