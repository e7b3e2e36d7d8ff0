#pragma once
// Renaming in lowered projections: a WITH's WHERE runs on the rows before
// the projection, where an alias y of `x AS y` is still called x; an
// expression computed after aggregation reads the grouping items' output
// columns rather than the input rows.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/return_item.h"
#include "core/engine/ir/var_resolution.h"

namespace nuxo::core {

// Printed form of an output item -> its alias.
using TextMap = std::unordered_map<std::string, std::string, VarNameHash, std::equal_to<>>;

// The filter with its variables renamed (alias -> the variable it stands for).
IRFilterT rewrite_pred_vars(const IRFilterT& filter, const RenameMap& renames);

// The printed form of each output item that reads a graph variable or a
// pre-aggregation expression with a printed form ("n", "n.name", "id(r)",
// "length(p)", ...). Items name their variables by slot: `node_names` and
// `rel_names` are the block's variables by slot, `path_slots` its paths.
TextMap projection_text_map(std::span<const ReturnItem> items, std::span<const std::string> node_names,
                            std::span<const std::string> rel_names, const NameMap& path_slots);

// The printed form of a variable, row field or graph access; nothing for the
// other expressions.
std::optional<std::string> graph_expr_text(const IRExprT& expr);

// Every sub-expression whose printed form is in `texts` becomes Var(alias).
IRExprT rewrite_filter_aliases(IRExprT expr, const TextMap& texts);

}  // namespace nuxo::core
