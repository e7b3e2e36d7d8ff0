/*
 * Turns a bound path into one SQL expression: nodes and relationships become SELECTs numbered by
 * path step and place within the step, which are joined by UNION ALL, sorted on that pair and
 * folded into a JSON array. The public functions differ only in the part they ask of path_sql. A
 * variable-length step expands the lists of its row r{i} with json_each, a fixed step reads e{i}.
 */
#include "core/backends/default/sql/path_values.h"

#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_messages.h"

namespace nuxo::core {

namespace {

enum class PathPart : std::uint8_t { Whole, Nodes, Relationships };


// `win` is the path step, 0 for the start node, and `pos` the place inside it; the final sort
// needs both, as UNION ALL promises no order.
std::string row(std::int64_t win, std::string_view pos, std::string_view elem) {
  return fmt::format("SELECT {} AS win, ", win) + std::string(pos) + " AS pos, " + std::string(elem) + " AS elem";
}

// The walk of r{i}, turned to run from the left node s.
std::string walk_from(std::string_view list, std::size_t seg, std::string_view left_id) {
  // Both lists are turned by the same test on the first node, so hop and node indexes stay
  // aligned. With nodes [5,4,1] and left node 1, both are reversed.
  const std::string r = fmt::format("r{}", static_cast<std::int64_t>(seg));
  return "(CASE WHEN json_extract(" + r + ".nodes, '$[0]') = " + std::string(left_id) + " THEN " + r + "." +
         std::string(list) + " ELSE " + json_list_reverse_sql(r + "." + std::string(list)) + " END)";
}

Result<std::string, QueryError> path_sql(std::int64_t path_var, const PathSqlContext& ctx, PathPart part) {
  auto found = find_path_binding(ctx.paths, path_var);
  if (!found) return Err(std::move(found).error());
  const PathBinding& path = **found;
  if (path.node_slots.empty()) return Err(internal_error(std::string(msg::kEmptyPathNodes)));

  const auto node_object = [&](std::int64_t node, bool typed) {
    const std::string id = node_id_sql(*ctx.aliases, node);
    if (ctx.by_id) return typed ? typed_node_json_by_id_sql(id) : node_json_object_sql(id);
    return typed ? typed_node_json_sql(node, id) : node_json_sql(node, id);
  };

  std::vector<std::string> rows;
  // Later steps add just the node they reach, so a node shared by two steps is not listed twice.
  if (part != PathPart::Relationships) rows.push_back(row(0, "0", node_object(path.node_slots[0], part == PathPart::Nodes)));
  std::size_t next_edge = 0;
  for (std::size_t k = 0; k + 1 < path.node_slots.size(); ++k) {
    const auto w = static_cast<std::int64_t>(k + 1);
    const std::int64_t left = path.node_slots[k];
    const std::int64_t right = path.node_slots[k + 1];
    const VarLenLookup seg = find_varlen_seg(ctx.varlen, left, right);
    if (seg.found) {
      const std::string s = node_id_sql(*ctx.aliases, left);
      const std::string ids = walk_from("ids", seg.index, s);
      const std::string nodes = walk_from("nodes", seg.index, s);
      // The node list is one longer than the id list. With ids [7,9] and nodes [1,4,5], key 1
      // pairs relationship 9 with node 5.
      const std::string next_node = "json_extract(" + nodes + ", '$[' || (je.key + 1) || ']')";
      const std::string from = " FROM json_each(" + ids + ") je";
      switch (part) {
        case PathPart::Whole:
          // Relationships take even positions and nodes odd ones, so two hops fill 0 to 3. A walk
          // of no hops adds no rows.
          rows.push_back(row(w, "(2*je.key)", edge_json_by_id_sql("je.value")) + from);
          rows.push_back(row(w, "(2*je.key + 1)", node_json_object_sql(next_node)) + from);
          break;
        case PathPart::Nodes: rows.push_back(row(w, "je.key", typed_node_json_by_id_sql(next_node)) + from); break;
        case PathPart::Relationships:
          rows.push_back(row(w, "je.key", typed_edge_json_by_id_sql("je.value")) + from);
          break;
      }
      continue;
    }
    // Only fixed steps consume rel_slots: if step 0 is a segment, step 1 takes rel_slots[0].
    if (next_edge >= path.rel_slots.size()) return Err(internal_error(std::string(msg::kPathEdgesUnderflow)));
    const std::int64_t rel = path.rel_slots[next_edge++];
    const std::string e_id = fmt::format("e{}.id", rel);
    switch (part) {
      case PathPart::Whole:
        rows.push_back(row(w, "0", ctx.by_id ? edge_json_by_id_sql(e_id) : edge_json_sql(rel)));
        rows.push_back(row(w, "1", node_object(right, false)));
        break;
      case PathPart::Nodes: rows.push_back(row(w, "0", node_object(right, true))); break;
      case PathPart::Relationships:
        rows.push_back(row(w, "0", ctx.by_id ? typed_edge_json_by_id_sql(e_id) : typed_edge_json_sql(rel)));
        break;
    }
  }
  // Reached for the relationships of a one-node path; the other parts have the start node's row.
  if (rows.empty()) return json_value_sql("json_array()");
  std::string unioned;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) unioned += " UNION ALL ";
    unioned += rows[i];
  }
  // Without json(elem) the array would hold quoted strings instead of objects.
  const std::string list =
      "(SELECT COALESCE(json_group_array(json(elem)), json_array()) FROM (" + unioned + " ORDER BY win, pos))";
  if (part == PathPart::Whole) return runtime_tagged_blob_sql(PATH_JSON_BLOB_TAG, list);
  return json_value_sql(list);
}

}  // namespace

Result<std::string, QueryError> path_value_sql(std::int64_t path_var, const PathSqlContext& ctx) {
  return path_sql(path_var, ctx, PathPart::Whole);
}
Result<std::string, QueryError> path_nodes_sql(std::int64_t path_var, const PathSqlContext& ctx) {
  return path_sql(path_var, ctx, PathPart::Nodes);
}
Result<std::string, QueryError> path_relationships_sql(std::int64_t path_var, const PathSqlContext& ctx) {
  return path_sql(path_var, ctx, PathPart::Relationships);
}

}  // namespace nuxo::core
