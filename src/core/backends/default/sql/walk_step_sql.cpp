#include "core/backends/default/sql/walk_step_sql.h"

#include <fmt/format.h>

#include "core/engine/ir/pattern.h"

namespace nuxo::core {

WalkStepSql walk_step_sql(std::string_view depth, std::optional<std::int64_t> max) {
  if (max) return {fmt::format("{} + 1", depth), fmt::format("{} < {}", depth, *max)};
  // The one step allowed past the limit never yields a row.
  return {fmt::format("(CASE WHEN {0} < {1} THEN {0} + 1 ELSE nuxo_walk_past_hop_limit({0}) END)", depth,
                      kPatternWalkMaxHops),
          fmt::format("{} <= {}", depth, kPatternWalkMaxHops)};
}

}  // namespace nuxo::core
