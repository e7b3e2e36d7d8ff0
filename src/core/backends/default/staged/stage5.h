#pragma once
// The projection stage (Stage5) of a staged query block: a RETURN becomes
// the statement's result SELECT, a WITH the ops that fill the next block's
// binds table, and a block without projection hands its table on as it is.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/projection_joins.h"
#include "core/backends/default/staged/stage3.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct Stage5Result {
  enum class Kind : std::uint8_t { NoProjection, Return, With };
  Kind kind = Kind::NoProjection;
  std::vector<Op> ops;                // Return: the one YieldSelect; With: the fill
  std::optional<IncomingBinds> next;  // With only
};

[[nodiscard]] Result<Stage5Result, QueryError> run_stage5(const Stage3Output& stage3, const HybridSegment& segment,
                                                          const Stage5Context& context);

}  // namespace nuxo::core
