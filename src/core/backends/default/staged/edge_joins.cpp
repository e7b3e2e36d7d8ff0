/*
 * Builds the JOIN text for one relationship from the endpoint ids already bound, and reports the
 * SQL for the relationship's id and both node ids. Endpoint tests come first and decide the index
 * hint. Type, id and uniqueness tests are then ANDed on, whatever the direction. A bound side
 * returns the caller's expression unchanged; an unbound one reads from the edge row.
 */
#include "core/backends/default/staged/edge_joins.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/staged/node_seed_ctes.h"

namespace nuxo::core {

EdgeJoin edge_join_sql(const EdgeJoinInput& in) {
  const std::string& a = in.alias;
  EdgeJoin out;
  out.id = a + ".id";
  std::vector<std::string> conditions;
  std::string hint;
  const bool pinned = in.pins.has_value() || in.id_value.has_value();
  // The edge's columns at the left- and right-hand nodes.
  const bool right_dir = in.direction == EdgeDirection::Right;
  if (in.direction == EdgeDirection::Any) {
    if (in.left && in.right) {
      conditions.push_back(fmt::format("(({0}.from_node = {1} AND {0}.to_node = {2}) OR ({0}.to_node = {1} AND {0}.from_node = {2}))",
                                       a, *in.left, *in.right));
      out.left = *in.left;
      out.right = *in.right;
    } else {
      // Dereferences `right` without a check when `left` is unset, hence the precondition that one
      // is bound.
      const std::string& bound = in.left ? *in.left : *in.right;
      // A self-loop matches both sides of the OR and still yields one row.
      conditions.push_back(fmt::format("({0}.from_node = {1} OR {0}.to_node = {1})", a, bound));
      // With node 7 bound, rows 7->9 and 9->7 both give 9, and the loop 7->7 gives 7.
      const std::string other =
          fmt::format("(CASE WHEN {0}.from_node = {1} THEN {0}.to_node ELSE {0}.from_node END)", a, bound);
      out.left = in.left ? *in.left : other;
      out.right = in.right ? *in.right : other;
    }
  } else {
    // For a left-pointing relationship the left-hand node is the edge's target, so the columns
    // swap.
    const std::string left_col = right_dir ? "from_node" : "to_node";
    const std::string right_col = right_dir ? "to_node" : "from_node";
    const auto index_of = [](const std::string& column) {
      return column == "from_node" ? "idx_edge_from_type_to_id" : "idx_edge_to_type_from_id";
    };
    if (in.left) {
      conditions.push_back(fmt::format("{}.{} = {}", a, left_col, *in.left));
      hint = index_of(left_col);
      out.left = *in.left;
    } else {
      out.left = a + "." + left_col;
    }
    if (in.right) {
      conditions.push_back(fmt::format("{}.{} = {}", a, right_col, *in.right));
      // With both ends bound, the left end's index is kept.
      if (hint.empty()) hint = index_of(right_col);
      out.right = *in.right;
    } else {
      out.right = a + "." + right_col;
    }
  }
  if (in.has_types) {
    // Types were named but none is known: the constant 0 matches no row, whereas omitting the test
    // would match every type.
    conditions.push_back(in.type_ids.empty() ? std::string("0")
                                             : fmt::format("{}.type_id IN ({})", a, fmt::join(in.type_ids, ", ")));
  }
  if (in.pins) conditions.push_back(id_condition_sql(a + ".id", *in.pins));
  if (in.id_value) conditions.push_back(fmt::format("{}.id = ({})", a, *in.id_value));
  for (const std::string& earlier : in.earlier) conditions.push_back(fmt::format("{}.id <> ({})", a, earlier));
  // INDEXED BY obliges SQLite to use that index, which would rule out searching by id for a pinned
  // relationship.
  const std::string table = pinned || hint.empty() ? "edge " + a : fmt::format("edge {} INDEXED BY {}", a, hint);
  out.sql = fmt::format("JOIN {} ON {}\n", table, fmt::join(conditions, "\n  AND "));
  return out;
}

}  // namespace nuxo::core
