#pragma once
// What the global-filter emitters of a read segment carry through every call:
// the node and relationship ids that the segment's main SELECT joins, the
// property rows it joined for the filter, its paths and variable-length
// segments, and the node alias table shared with the FROM-clause writer.
// The context borrows everything; it lives for one emission.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/backends/default/sql/node_aliases.h"
#include "core/engine/ir/path_binding.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/read_segment.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// Join key ("n:{id}:{key}" or "e:{id}:{key}") -> the SQL of the property's
// value: a joined row's value, or a sub-select past the joined ones.
using GlobalFilterJoins = std::map<std::string, std::string, std::less<>>;

struct GlobalFilterContext {
  const std::set<VarSlot>* node_ids = nullptr;   // REQUIRES: set
  const std::set<VarSlot>* edge_ids = nullptr;   // REQUIRES: set
  const GlobalFilterJoins* joins = nullptr;      // REQUIRES: set
  std::span<const PathBinding> paths;
  std::span<const VarLenSegment> varlen;
  NodeAliasTable* aliases = nullptr;  // REQUIRES: set
};

// The id of the outer variable a pattern element is correlated with: a
// joined node's id (node_id_sql), a joined relationship's "e{id}.id"; none
// for a variable the SELECT does not join.
std::optional<std::string> global_correlation_sql(const IRPatternCorrelation<VarSlot>& correlation,
                                                  const GlobalFilterContext& ctx);

// The keys under which the read emitter files the property row of a global
// filter's node or relationship property.
std::string node_prop_join_key(VarSlot node, std::string_view key);
std::string edge_prop_join_key(VarSlot edge, std::string_view key);

}  // namespace nuxo::core
