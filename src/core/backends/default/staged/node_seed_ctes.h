#pragma once
// The candidate set of every node variable of a staged MATCH: the ids of the
// nodes that carry the variable's labels and pass the part of its filter
// that an index answers. The set is one of an empty SELECT (a label no node
// carries), an id lookup (the filter pins the id to constants), an anchor
// lookup on a property equal to a constant, a scan of the label groups that
// hold every label, or a plain scan of all nodes. A set may hold more nodes
// than the filter admits, never fewer: the caller applies the whole filter.

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/staged/label_group_lists.h"
#include "core/engine/ir/read_shape.h"

namespace nuxo::core {

// The CTE "<var>_seed" with the one column "<var>__id".
struct NodeSeed {
  std::string cte;
  std::string sql;
  // For a label scan whose groups are known: the same set in id order, the
  // index range of each group, merged; for every node, the table's scan.
  // Only for the node that leads the loops: the set as a join's test keeps
  // `sql`, which SQLite does not take for a cheap first loop.
  std::optional<std::string> ordered_sql;
  // `ordered_sql` is one range: in id order also as an inner loop.
  bool one_range = false;
};

// `node` is the pattern entry of the variable (none for a node the pattern
// only names); `extra` is a filter of the block's WHERE whose top-level
// conjuncts may pin the node's id. `sql` looks the label groups up as the
// statement runs; with `groups_fixed` the groups of `ids` are those the
// statement reads, and `ordered_sql` writes them out.
NodeSeed node_seed_cte(const PlanDictionaryIds& ids, const std::string& var, const NodeSlot* node,
                       const std::optional<IRFilterIdT>& extra, bool groups_fixed = false);

// The lookup score of the constant that the node's anchor lookup searches
// for; none when the node has no anchor.
std::optional<int> anchor_score(const PlanDictionaryIds& ids, const NodeSlot& node);

// The ids that the top-level conjuncts of `filter` pin node `slot` to:
// none when no conjunct pins it; an empty list when the pins contradict.
std::optional<std::vector<std::int64_t>> pinned_ids(const IRFilterIdT& filter, VarKind kind, VarSlot slot);

// "{id} = 7", "{id} IN (1, 2)", or "0" for an empty list.
std::string id_condition_sql(std::string_view id, const std::vector<std::int64_t>& ids);


}  // namespace nuxo::core
