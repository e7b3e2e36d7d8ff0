#pragma once
// SET and REMOVE from the binds table: one item changes every bound entity
// at once. When several rows write the same property of the same entity (or
// the same whole map), the row with the largest "__rn" wins; rows whose
// target is NULL are skipped; a NULL value removes the property. Values are
// stored in their storage form, and the graph-shape statistics follow every
// change: set-wise deltas for single properties, the per-row triggers for
// maps, copies and label moves.

#include <cstdint>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/create_from_binds.h"
#include "core/engine/ir/set_item.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

[[nodiscard]] Status<QueryError> apply_set_item(const Stage4Context& ctx, std::uint64_t& counter,
                                                const WriteBinds& binds, const IRSetItemT& item, std::vector<Op>& ops);

// Whether the item's statistics are counted set-wise (a single property or
// a map literal); every other item runs under the per-row triggers.
bool set_item_counts_itself(const IRSetItemT& item);

}  // namespace nuxo::core
