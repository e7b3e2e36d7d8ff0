/*
 * Turns the wanted types, property equalities and direction into one SELECT, prepares it once, and
 * runs it for each node not seen before. Keys, values and type names are written into the text as
 * literals, so the node id bound to ?1 is the sole parameter. Results are kept per node, so a
 * later change to the edges does not show in a list already read.
 */
#include "core/backends/default/runtime/edge_neighbours.h"

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

std::string edge_neighbours_sql(const EdgeScan& scan) {
  std::string joins;
  // Each property joins edge_property again under its own alias, ep_0, ep_1 and so on, so an edge
  // must match them all. A key missing from key_dict makes the subquery NULL, and no edge matches.
  for (std::size_t i = 0; i < scan.properties.size(); ++i) {
    const auto& [key, value] = scan.properties[i];
    joins += fmt::format(
        " JOIN edge_property AS ep_{0} INDEXED BY sqlite_autoindex_edge_property_1\n"
        "                ON ep_{0}.edge_id = e.id\n"
        "               AND ep_{0}.key_id = (SELECT id FROM key_dict WHERE name = {1})\n"
        "               AND ep_{0}.value = {2}",
        i, sql_string_literal(key), types::render_sql_literal(types::sql_value_ref(value)));
  }
  std::string neighbour;
  std::string near_end;
  switch (scan.direction) {
    case 0:
      neighbour = "e.from_node";
      near_end = "e.to_node = ?1";
      break;
    case 1:
      neighbour = "e.to_node";
      near_end = "e.from_node = ?1";
      break;
    default:
      // With ?1 = 5, edge 5 to 9 gives 9 and edge 7 to 5 gives 7; a self-loop on 5 takes the first
      // branch and gives 5.
      neighbour = "CASE WHEN e.from_node = ?1 THEN e.to_node ELSE e.from_node END";
      near_end = "(e.from_node = ?1 OR e.to_node = ?1)";
      break;
  }
  std::string type_filter;
  if (!scan.types.empty()) {
    std::string names;
    for (const auto& type : scan.types) names += (names.empty() ? "" : ", ") + sql_string_literal(type);
    type_filter = fmt::format(
        "\n   AND e.type_id IN (\n                SELECT id FROM edge_type WHERE type IN ({})\n            )", names);
  }
  return fmt::format("SELECT e.id, {} FROM edge e{}\n WHERE {}{}\n ORDER BY e.id", neighbour, joins, near_end,
                     type_filter);
}

EdgeNeighbours::EdgeNeighbours(std::unique_ptr<Statement> lookup) : lookup_(std::move(lookup)) {}
EdgeNeighbours::EdgeNeighbours(EdgeNeighbours&&) noexcept = default;
EdgeNeighbours& EdgeNeighbours::operator=(EdgeNeighbours&&) noexcept = default;
EdgeNeighbours::~EdgeNeighbours() = default;

Result<EdgeNeighbours, StorageError> EdgeNeighbours::open(const Connection& conn, const EdgeScan& scan) {
  auto stmt = conn.prepare(edge_neighbours_sql(scan));
  if (!stmt) return Err(std::move(stmt).error());
  return EdgeNeighbours(std::make_unique<Statement>(std::move(*stmt)));
}

Result<const EdgeNeighbours::List*, StorageError> EdgeNeighbours::of(std::int64_t node) {
  if (const auto found = known_.find(node); found != known_.end()) return &found->second;
  List list;
  lookup_->reset();
  if (auto ok = lookup_->bind_int64(1, node); !ok) return Err(std::move(ok).error());
  for (;;) {
    auto row = lookup_->step();
    if (!row) {
      // Nothing has been cached at this point, so a later call for the same node runs the lookup
      // again.
      lookup_->reset();
      return Err(std::move(row).error());
    }
    if (!*row) break;
    list.emplace_back(lookup_->column_int64(0), lookup_->column_int64(1));
  }
  lookup_->reset();
  // An unordered_map keeps its elements in place when it rehashes, so pointers returned earlier
  // survive this insert. A node without edges is kept as an empty list and not read twice.
  return &known_.emplace(node, std::move(list)).first->second;
}

}  // namespace nuxo::core
