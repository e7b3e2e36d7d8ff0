#pragma once
// The write execution stage (Stage4) of a staged query block. A block
// without writes adds nothing; the write steps come with the write clauses.

#include <cstdint>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct Stage4Output {
  std::vector<Op> ops;
  std::uint64_t counter = 0;
};

[[nodiscard]] Result<Stage4Output, QueryError> run_stage4(const HybridSegment& segment, std::uint64_t counter);

}  // namespace nuxo::core
