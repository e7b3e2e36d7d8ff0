#include "core/backends/default/staged/stage4.h"

namespace nuxo::core {

Result<Stage4Output, QueryError> run_stage4(const HybridSegment& segment, std::uint64_t counter) {
  if (!segment.writes.empty()) return Err(not_built_yet("write clauses in staged blocks"));
  return Stage4Output{{}, counter};
}

}  // namespace nuxo::core
