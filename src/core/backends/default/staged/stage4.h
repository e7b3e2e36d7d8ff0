#pragma once
// The write execution stage (Stage4) of a staged query block: applies the
// block's writes set-wise from its binds table, in clause order, between
// BeginImmediate and Commit, and keeps the graph-shape statistics in step.
// A block without writes adds nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct Stage4Settings {
  const PlanDictionaryIds* ids = nullptr;  // required when the segment writes
  // The database keeps graph_shape_* statistics (schema version 5 on).
  bool graph_shape_enabled = false;
};

struct Stage4Output {
  std::vector<Op> ops;
  // The block's deleted-relationship table (edge_id, type_id), when it deletes.
  std::optional<std::string> deleted_edge_types;
  std::uint64_t counter = 0;
};

[[nodiscard]] Result<Stage4Output, QueryError> run_stage4(const Stage4Settings& settings, const Stage3Output& stage3,
                                                          const HybridSegment& segment, std::uint64_t counter);

}  // namespace nuxo::core
