#pragma once
// Node slots of MATCH lowering and the splitting of the global WHERE
// candidate. A named node keeps one slot however often the pattern names it;
// an anonymous node always gets a new one.

#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/read_shape.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

VarSlot lookup_or_add_node_slot(const std::optional<std::string>& name, std::vector<std::string>& node_vars,
                                NameMap& node_index, std::vector<NodeSlot>& nodes);

// Adds the element's labels and its inline-property filter to node slot
// `slot` (a second filter joins the first as And[first, second]).
Status<QueryError> apply_node_pattern(VarSlot slot, const std::vector<std::string>& labels,
                                             const std::vector<ql::analyzer::MapEntry>& properties,
                                             std::vector<NodeSlot>& nodes);

// Moves each equality pattern-node.key = outer.key (either way round) of
// the top-level conjunction of `filter` into the group of the pattern node;
// the other conjuncts are appended to `residual` in order.
void split_global_conjuncts(IRFilterT filter, const NameMap& node_index, const NameMap& outer,
                            VarFilterGroups& groups, std::vector<IRFilterT>& residual);

}  // namespace nuxo::core
