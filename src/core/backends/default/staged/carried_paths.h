#pragma once
// Named paths carried from one block to the next by WITH. A path's side
// table "__path_<i>" is keyed by the binds row number. The WITH's next table
// keeps, per row, the old row number ("__src_rn") and the new one
// ("__path_rn"); the WITH re-keys the side table to the new numbers and
// keeps a copy of it, "__path_<i>__carried". The next block copies
// "__path_rn" into every row it makes from a carried row, so whenever its
// binds rows are rebuilt the side table is refilled from the copy: each row
// gets the path of the row it came from. The copies are dropped before the
// statement's result is read.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

inline constexpr std::string_view kSourceRowColumn = "__src_rn";
inline constexpr std::string_view kPathRowColumn = "__path_rn";

// A carried path read in the binding stage, before its side table is
// refilled: from the copy, for the row whose "__path_rn" is `row` (SQL).
// length(p), and nodes(p) or relationships(p) as the list literal of those
// variables reads (objects of their identity), and the whole path as the
// projection reads it; NULL for a row without a path.
std::string carried_path_length_sql(VarSlot path, std::string_view row);
std::string carried_path_value_sql(VarSlot path, std::string_view row);
std::string carried_path_list_sql(VarSlot path, std::string_view row, VarKind kind);

// The WITH's ops for the carried `paths`, after `next_table` is filled.
void append_carried_path_rekeys(const std::vector<VarSlot>& paths, std::string_view next_table, std::vector<Op>& ops);

// A block without projection hands its rows on as they are: the next block
// reads the `paths` the block holds from their copies by the row's
// "__path_rn", which the ops set to the row's own number (adding the column
// unless `has_path_row`).
void append_carried_path_handover(const std::vector<VarSlot>& paths, std::string_view binds_table, bool has_path_row,
                                  std::vector<Op>& ops);

// Drops the copies of the carried `paths` once the statement has no more
// use for them; a failed statement's rollback takes them with it.
void append_carried_path_drops(const std::vector<VarSlot>& paths, std::vector<Op>& ops);

// The side tables of the paths `segment` carries in, refilled for the rows
// of `binds_table`; nothing when the schema has no "__path_rn".
void append_carried_path_refills(const HybridSegment& segment, const Stage3Schema& schema,
                                 std::string_view binds_table, std::vector<Op>& ops);

}  // namespace nuxo::core
