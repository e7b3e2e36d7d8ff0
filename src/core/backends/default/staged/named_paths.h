#pragma once
// The named paths of a staged block: each path's side table "__path_<i>"
// (rows __rn, idx, node_id, rel_id, dir) is created when missing and refilled
// from the final binds rows. A fixed-length path is written by one statement
// over the node and relationship id columns; a path over variable-length
// relationships is walked per row by a callback. An OPTIONAL MATCH part's
// path reads the part's own slots, its anonymous elements from hidden id
// columns.

#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// A MATCH of one variable-length relationship keeps its relationship ids in
// a binds column when a named path runs over it; the anonymous elements of
// an OPTIONAL MATCH part's path keep their ids in columns of their own.
void add_named_path_columns(const HybridSegment& segment, Stage3Schema& schema);

// The named paths of `segment` over the binds columns, each with its
// block id (an OPTIONAL MATCH part's path over the part's own slots); a path
// some column of which the schema lacks is left out.
std::vector<RowPath> named_row_paths(const HybridSegment& segment, const Stage3Schema& schema);

// Appends the ops that fill the side table of every named path of
// `segment`.
[[nodiscard]] Status<QueryError> emit_named_paths(const HybridSegment& segment, const Stage3Schema& schema,
                                                  const std::string& binds_table, std::vector<Op>& ops);

}  // namespace nuxo::core
