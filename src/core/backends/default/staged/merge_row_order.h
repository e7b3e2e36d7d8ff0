#pragma once
// ON CREATE and ON MATCH property assignments whose values read what the
// assignments write (n.c = n.c + 1, n.l = n.l + v): applied so that every row
// sees the writes of the rows before it, as a SET does. When each row writes
// one entity and reads no other entity's written keys, the rows go set-wise
// round after round, the k-th row of every entity in round k, so keys that
// never repeat cost one round; any other dependence goes row by row.

#include <cstdint>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/create_from_binds.h"
#include "core/engine/ir/merge_write.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

enum class MergeRowOrder : std::uint8_t {
  SetWise,  // no value reads a written key: the last row of each entity wins
  Rounds,   // one target, read only through itself: round after round
  PerRow,   // row after row
};

// How the assignments `items`, applied together, must take their rows.
MergeRowOrder merge_row_order(const WriteVarScope& scope, const std::vector<const MergeSetProperty*>& items);

// Appends `items` applied to the rows of `rows` (the subset of the binds
// rows they apply to) in `order`, Rounds or PerRow: every item of a row
// before any item of a later row.
[[nodiscard]] Status<QueryError> assign_in_row_order(const Stage4Context& ctx, std::uint64_t& counter,
                                                     const WriteBinds& rows,
                                                     const std::vector<const MergeSetProperty*>& items,
                                                     MergeRowOrder order, std::vector<Op>& ops);

}  // namespace nuxo::core
