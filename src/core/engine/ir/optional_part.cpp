#include "core/engine/ir/optional_part.h"

#include <utility>
#include <variant>

namespace nuxo::core {
namespace {

// The inline-property filter of a variable-length segment compares its own
// relationship's properties (left operands of a flat AND of comparisons);
// renumbering the segment renumbers those operands and nothing else.
void renumber_hop_filter(IRFilterIdT& filter, VarSlot from, VarSlot to) {
  if (auto* all = std::get_if<IRFilterIdT::And>(&filter.node)) {
    for (IRFilterIdT& child : all->children) renumber_hop_filter(child, from, to);
    return;
  }
  auto* pred = std::get_if<IRFilterIdT::Pred>(&filter.node);
  if (pred == nullptr) return;
  auto* prop = std::get_if<IROperandIdT::Prop>(&pred->predicate.lhs.node);
  if (prop != nullptr && prop->kind == VarKind::Edge && prop->var == from) prop->var = to;
}

}  // namespace

OptionalPart build_optional_segment(ReadShape shape, CorrelatedSlots correlated, VarSlot& next_varlen) {
  for (VarLenSlot& segment : shape.varlens) {
    const VarSlot id = next_varlen++;
    if (segment.filter) renumber_hop_filter(*segment.filter, segment.id, id);
    segment.id = id;
  }
  OptionalPart part;
  part.where = std::exchange(shape.filter, std::nullopt);
  part.shape = std::move(shape);
  part.correlated_nodes = std::move(correlated.nodes);
  part.correlated_rels = std::move(correlated.rels);
  return part;
}

}  // namespace nuxo::core
