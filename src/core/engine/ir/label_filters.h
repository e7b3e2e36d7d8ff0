#pragma once
// Label tests inside id-form filters. A label test of node slot v is
// Label{v, name} = true; nothing else counts (another slot, false, <>, the
// operands swapped). `filter_to_dnf_branches` tells which labels a node of
// a slot must carry one of; `attach_var_filter` files a variable's filter on
// its slot of a read shape, label tests as the node slot's labels.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/read_shape.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

std::optional<std::string> label_test_of_var(const IRPredicateIdT& predicate, VarSlot slot);

// The labels of which every row passing `filter` carries at least one, sorted
// and without duplicates; none when some branch of the filter's normal form
// has no label test of `slot`, when the filter holds a Not or an existential
// part, or when its normal form is larger than to_dnf allows (the filter
// itself still applies in full, so none is always a safe answer).
std::optional<std::vector<std::string>> filter_to_dnf_branches(VarSlot slot, const IRFilterIdT& filter);

struct LabelSplit {
  std::vector<std::string> labels;  // in conjunct order
  std::optional<IRFilterIdT> residual;
};

// Takes the label tests of `slot` out of the top-level conjunction of
// `filter` (only And is descended).
LabelSplit split_label_conjuncts(IRFilterIdT filter, VarSlot slot);

// Files `filter` on the node slot (is_node) or relationship slot `slot`,
// appending a new slot when there is none with that number yet.
void attach_var_filter(VarSlot slot, IRFilterIdT filter, std::vector<NodeSlot>& nodes,
                       std::vector<EdgeSlot>& edges, bool is_node);

}  // namespace nuxo::core
