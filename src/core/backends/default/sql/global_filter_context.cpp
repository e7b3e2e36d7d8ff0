/*
 * Resolves a pattern's outer variable to the id SQL of a joined row, and builds the text keys that
 * joined property values are filed under.
 */
#include "core/backends/default/sql/global_filter_context.h"

#include <fmt/format.h>

namespace nuxo::core {

std::optional<std::string> global_correlation_sql(const IRPatternCorrelation<VarSlot>& correlation,
                                                  const GlobalFilterContext& ctx) {
  if (correlation.kind == VarKind::Edge) {
    if (!ctx.edge_ids->contains(correlation.var)) return std::nullopt;
    return fmt::format("e{}.id", correlation.var);
  }
  // Tested before node_id_sql, which may assign an alias: a node outside the SELECT must not get
  // one.
  if (!ctx.node_ids->contains(correlation.var)) return std::nullopt;
  return node_id_sql(*ctx.aliases, correlation.var);
}

// The leading letter keeps node 3 and relationship 3 apart in the one map: "n:3:name" against
// "e:3:name".
std::string node_prop_join_key(VarSlot node, std::string_view key) { return fmt::format("n:{}:{}", node, key); }
std::string edge_prop_join_key(VarSlot edge, std::string_view key) { return fmt::format("e:{}:{}", edge, key); }

}  // namespace nuxo::core
