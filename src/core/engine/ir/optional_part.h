#pragma once
// One OPTIONAL MATCH part of a staged segment. Its read shape keeps its own
// slot numbering; its variables meet the block's by name (the binding stage
// correlates on the "<name>__id" columns), so an anonymous element carries a
// "__anon_n<slot>" / "__anon_r<slot>" name of the part's own numbering.

#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/read_shape.h"
#include "core/engine/ir/var_ref.h"
#include "ql/support/debug_writer.h"

namespace nuxo::core {

struct OptionalPart {
  // Slots, per-slot filters and named paths; its `filter` is moved to `where`.
  ReadShape shape;
  // What of the part's WHERE no slot took; it filters only the part's rows.
  std::optional<IRFilterIdT> where;
  // Block slots of the part's variables that the block bound before it:
  // the MATCH, carried variables and earlier OPTIONAL MATCH parts. Sorted.
  std::vector<VarSlot> correlated_nodes;
  std::vector<VarSlot> correlated_rels;
  // The names of those only the part's WHERE reads (no pattern of the part
  // names them): one bound to NULL still lets the part match. Sorted.
  std::vector<std::string> where_only;
};

// The block's slots of the variables an optional part shares with what is
// bound before it.
struct CorrelatedSlots {
  std::vector<VarSlot> nodes;
  std::vector<VarSlot> rels;
};

// The optional part of `shape` (anonymous elements already named). Its
// variable-length segments are numbered on from `next_varlen`, which then
// grows: the binding stage keys their path columns and hop filters by that
// number, so no two segments of one block may share one.
OptionalPart build_optional_segment(ReadShape shape, CorrelatedSlots correlated, VarSlot& next_varlen);

void write_debug(ql::DebugWriter& w, const OptionalPart& part);

}  // namespace nuxo::core
