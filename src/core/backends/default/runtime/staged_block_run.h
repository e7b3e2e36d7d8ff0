#pragma once
// One query block of the staged road: lowered against the scope the
// preceding block hands on, its dictionary ids ensured, then run through the
// binding stage, the full EXISTS checks of its WHERE (by semi-apply), the
// write stage and the projection stage.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/backends/default/staged/stage5.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/engine/segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

struct StagedBlockOutcome {
  Stage5Result::Kind kind = Stage5Result::Kind::NoProjection;
  // The projection stage's ops, left to the caller: a RETURN's YieldSelect
  // is the statement's result on the main road and a row collection inside
  // a subquery.
  std::vector<Op> projection_ops;
  // What the next block continues: the block's own binds table, or the
  // table its WITH fills; none after a RETURN.
  std::optional<IncomingBinds> next;
};

// Appends the binding and write stages' ops to `ops`; on success `scope`
// holds what the block hands on and `counter` is past every name drawn.
// `after_writes` tells whether an earlier block of the statement wrote, and
// is set when this one writes. `wrote_before`: something of the statement
// outside those blocks may have written before this one (an earlier part
// ending in RETURN, the statement around a subquery).
[[nodiscard]] Result<StagedBlockOutcome, QueryError> run_staged_block(Database& db, const QueryBlock& block,
                                                                      BlockScope& scope,
                                                                      const std::optional<IncomingBinds>& carried,
                                                                      std::uint64_t& counter, std::vector<Op>& ops,
                                                                      bool& after_writes, bool wrote_before = false);

}  // namespace nuxo::core
