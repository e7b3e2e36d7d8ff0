#pragma once
// The OPTIONAL MATCH parts of a staged block, bound after its base binds:
// per part in clause order, the part's rows table (optional_rows.h) and the
// LEFT JOIN that merges it into the binds table. Every outer row survives;
// one without a match keeps NULL in the part's own columns, and rows keep
// the outer "__rn" order (then the rows table's order).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The columns the parts fill: their id columns become nullable, and each
// variable-length relationship of a part gets its path text column.
void add_optional_columns(const HybridSegment& segment, Stage3Schema& schema);

// The rows of one pattern (`part`) per row of `binds_table`, merged into
// it: with `keep_unmatched` a row without a binding stays (OPTIONAL MATCH),
// else it goes (MATCH). `correlated` names the pattern's variables the rows
// already bind.
[[nodiscard]] Status<QueryError> emit_pattern_expansion(const Stage3Context& context, const HybridSegment& segment,
                                                        const OptionalPart& part,
                                                        const std::set<std::string>& correlated, bool keep_unmatched,
                                                        const Stage3Schema& schema, const std::string& binds_table,
                                                        std::uint64_t& counter, std::vector<Op>& ops);

// Appends the ops of every OPTIONAL MATCH part; `binds_table` keeps its name. Table names are drawn from
// `counter`.
[[nodiscard]] Status<QueryError> emit_optional_expansions(const Stage3Context& context, const HybridSegment& segment,
                                                          const Stage3Schema& schema, const std::string& binds_table,
                                                          std::uint64_t& counter, std::vector<Op>& ops);

}  // namespace nuxo::core
