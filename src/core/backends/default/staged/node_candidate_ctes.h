#pragma once
// The candidate ids of one pattern node of a binding-stage part, as CTEs
// over column "node_id": "n{k}" holds the nodes carrying every label of the
// node (tested through the label-group members when the statement runs, so
// that groups an earlier block of the statement created count), and "n{k}f"
// the candidates that pass the node's property filter. A filter that reads
// the outer row or tests labels by name is handed back instead, to be
// tested where the row is in scope.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/sql/function_fragments.h"
#include "core/engine/ir/read_segment.h"
#include "core/engine/ir/read_shape.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct NodeCandidates {
  std::vector<std::pair<std::string, std::string>> ctes;  // (name, body)
  std::string source;             // the CTE to join for the node's ids
  bool constrained = false;       // labels or a filter narrow the node
  // A filter the CTEs cannot test: tested where the row is in scope.
  std::optional<IRFilterIdT> row_filter;
};

// `slots` are the node patterns of one node (slot `node`); none or several.
[[nodiscard]] Result<NodeCandidates, QueryError> node_candidate_ctes(const EmitterContext& ctx, VarSlot node,
                                                                     std::span<const NodeSlot* const> slots);

// Whether a comparison reads anything but the entity's own properties,
// labels and constants.
bool filter_reads_outer_row(const IRFilterIdT& filter);

// Key ids the catalog does not know are read from the statement's copy of
// the key names: the binding stage never reads the dictionary itself.
std::string key_names_from_copy(std::string sql);

}  // namespace nuxo::core
