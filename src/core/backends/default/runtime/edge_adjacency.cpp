/*
 * Loads the edges that pass a scan's type and property filters with one SELECT and files them in
 * memory under the node a walk would leave from. The filters are applied in SQL, the direction
 * only while rows are filed, so the query text does not depend on it.
 */
#include "core/backends/default/runtime/edge_adjacency.h"

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

Result<EdgeAdjacency, StorageError> load_edge_adjacency(const Connection& conn, const EdgeScan& scan) {
  std::string joins;
  // Each property adds an inner join under its own alias, ep_0, ep_1 and so on, so an edge must
  // match all of them. INDEXED BY makes preparing the statement fail when that index cannot be
  // used, instead of falling back to another plan.
  for (std::size_t i = 0; i < scan.properties.size(); ++i) {
    const auto& [key, value] = scan.properties[i];
    joins += fmt::format(
        " JOIN edge_property AS ep_{0} INDEXED BY sqlite_autoindex_edge_property_1\n"
        "                ON ep_{0}.edge_id = e.id\n"
        "               AND ep_{0}.key_id = (SELECT id FROM key_dict WHERE name = {1})\n"
        "               AND ep_{0}.value = {2}",
        i, sql_string_literal(key), types::render_sql_literal(types::sql_value_ref(value)));
  }
  std::string where;
  if (!scan.types.empty()) {
    std::string names;
    for (const auto& type : scan.types) names += (names.empty() ? "" : ", ") + sql_string_literal(type);
    where = fmt::format(
        " WHERE e.type_id IN (\n                SELECT id FROM edge_type WHERE type IN ({})\n            )", names);
  }
  auto stmt = conn.prepare(fmt::format("SELECT e.id, e.from_node, e.to_node FROM edge e{}{}", joins, where));
  if (!stmt) return Err(std::move(stmt).error());
  EdgeAdjacency adjacency;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    const std::int64_t id = stmt->column_int64(0);
    const std::int64_t from = stmt->column_int64(1);
    const std::int64_t to = stmt->column_int64(2);
    // For edge 7 from node 1 to node 2, direction 0 files (7, 1) under 2, direction 1 files (7, 2)
    // under 1, and any other value files both.
    switch (scan.direction) {
      case 0: adjacency[to].emplace_back(id, from); break;
      case 1: adjacency[from].emplace_back(id, to); break;
      default:
        adjacency[from].emplace_back(id, to);
        if (from != to) adjacency[to].emplace_back(id, from);
        break;
    }
  }
  return adjacency;
}

}  // namespace nuxo::core
