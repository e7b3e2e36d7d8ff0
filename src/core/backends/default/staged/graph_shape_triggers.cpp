/*
 * Generates the SQL that installs and removes temporary triggers which write signed rows into the
 * graph-shape delta tables. Each body is put together from small INSERT builders that take a row
 * alias, NEW or OLD, and a count, +1 or -1; an update is recorded as the old row taken away and
 * the new row added. The trigger table and the body switch are tied together by index. The delta
 * tables must exist by the time a trigger fires.
 */
#include "core/backends/default/staged/graph_shape_triggers.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace nuxo::core {
namespace {

// P1: the node scope of a node row.
std::string trigger_node_scope(std::string_view x, int d) {
  // The one-row subselect gives the LEFT JOIN a left side, so a node whose group has no members
  // still yields one row, under label 0. A group with two labels yields two rows.
  return fmt::format(
      "  INSERT INTO __nuxo_gs_node_scope_delta(label_id, delta)\n  SELECT COALESCE(lgm.type_id, 0), {1}\n  FROM "
      "(SELECT {0}.label_group_id AS group_id) AS scope\n  LEFT JOIN label_group_member AS lgm ON lgm.group_id = "
      "scope.group_id;",
      x, d);
}

// P2: the properties of a node row.
std::string trigger_node_row_props(std::string_view x, int d) {
  // Used only for label moves, where the property rows stay the same and just the labels they
  // count under change. Three properties on a node with two labels give six rows.
  return fmt::format(
      "  INSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\n  SELECT\n    "
      "COALESCE(lgm.type_id, 0),\n    np.key_id,\n    typeof(np.value),\n    CASE WHEN typeof(np.value) = 'blob' "
      "THEN hex(substr(np.value, 1, 1)) ELSE '' END,\n    {1}\n  FROM node_property AS np\n  LEFT JOIN "
      "label_group_member AS lgm ON lgm.group_id = {0}.label_group_id\n  WHERE np.node_id = {0}.id;",
      x, d);
}

// P3: the scopes of a node row's relationships; the row's own group stands
// at each end that is the row, so a self-loop moves at both ends.
std::string trigger_incident_scopes(std::string_view x, int d) {
  // The label trigger fires after the update, so the node table already holds the new group. If
  // node 7 moves from group 2 to 3, src.label_group_id reads 3 even in the OLD pass; the CASE puts
  // 2 back so that the -1 lands on the old labels. Two source labels and three target labels give
  // six rows per relationship. The single OR scan visits a self-loop once per pass.
  return fmt::format(
      "  INSERT INTO __nuxo_gs_edge_scope_delta(type_id, source_label_id, target_label_id, delta)\n  SELECT\n    "
      "e.type_id,\n    COALESCE(src_lgm.type_id, 0),\n    COALESCE(dst_lgm.type_id, 0),\n    {1}\n  FROM edge AS e\n "
      " JOIN node AS src ON src.id = e.from_node\n  JOIN node AS dst ON dst.id = e.to_node\n  LEFT JOIN "
      "label_group_member AS src_lgm\n    ON src_lgm.group_id = CASE WHEN e.from_node = {0}.id THEN "
      "{0}.label_group_id ELSE src.label_group_id END\n  LEFT JOIN label_group_member AS dst_lgm\n    ON "
      "dst_lgm.group_id = CASE WHEN e.to_node = {0}.id THEN {0}.label_group_id ELSE dst.label_group_id END\n  WHERE "
      "e.from_node = {0}.id OR e.to_node = {0}.id;",
      x, d);
}

// P4: the properties of a node row's relationships.
std::string trigger_incident_props(std::string_view x, int d) {
  // The ends are resolved as for the scopes, but the inner join on edge_property means that a
  // relationship without properties adds nothing here.
  return fmt::format(
      "  INSERT INTO __nuxo_gs_edge_property_delta(\n    type_id, source_label_id, target_label_id, key_id, "
      "storage_class, tag, delta\n  )\n  SELECT\n    e.type_id,\n    COALESCE(src_lgm.type_id, 0),\n    "
      "COALESCE(dst_lgm.type_id, 0),\n    ep.key_id,\n    typeof(ep.value),\n    CASE WHEN typeof(ep.value) = 'blob' "
      "THEN hex(substr(ep.value, 1, 1)) ELSE '' END,\n    {1}\n  FROM edge AS e\n  JOIN edge_property AS ep ON "
      "ep.edge_id = e.id\n  JOIN node AS src ON src.id = e.from_node\n  JOIN node AS dst ON dst.id = e.to_node\n  "
      "LEFT JOIN label_group_member AS src_lgm\n    ON src_lgm.group_id = CASE WHEN e.from_node = {0}.id THEN "
      "{0}.label_group_id ELSE src.label_group_id END\n  LEFT JOIN label_group_member AS dst_lgm\n    ON "
      "dst_lgm.group_id = CASE WHEN e.to_node = {0}.id THEN {0}.label_group_id ELSE dst.label_group_id END\n  WHERE "
      "e.from_node = {0}.id OR e.to_node = {0}.id;",
      x, d);
}

// P5: a node_property row.
std::string trigger_node_property(std::string_view x, int d) {
  // The labels come from the owner's node row through an inner join, so a property row is counted
  // only while that node row exists.
  return fmt::format(
      "  INSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\n  SELECT\n    "
      "COALESCE(lgm.type_id, 0),\n    {0}.key_id,\n    typeof({0}.value),\n    CASE WHEN typeof({0}.value) = 'blob' "
      "THEN hex(substr({0}.value, 1, 1)) ELSE '' END,\n    {1}\n  FROM node AS n\n  LEFT JOIN label_group_member AS "
      "lgm ON lgm.group_id = n.label_group_id\n  WHERE n.id = {0}.node_id;",
      x, d);
}

// P6: an edge row.
std::string trigger_edge_scope(std::string_view x, int d) {
  // Both endpoint rows must be present, or the SELECT is empty and no delta is written. An
  // endpoint without labels still counts, as label 0.
  return fmt::format(
      "  INSERT INTO __nuxo_gs_edge_scope_delta(type_id, source_label_id, target_label_id, delta)\n  SELECT\n    "
      "{0}.type_id,\n    COALESCE(src_lgm.type_id, 0),\n    COALESCE(dst_lgm.type_id, 0),\n    {1}\n  FROM node AS "
      "src\n  JOIN node AS dst ON dst.id = {0}.to_node\n  LEFT JOIN label_group_member AS src_lgm ON "
      "src_lgm.group_id = src.label_group_id\n  LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = "
      "dst.label_group_id\n  WHERE src.id = {0}.from_node;",
      x, d);
}

// P7: an edge_property row.
std::string trigger_edge_property(std::string_view x, int d) {
  // The changed row carries only the edge id, so type and endpoints are looked up from the edge
  // table; the edge and both of its nodes must still be there.
  return fmt::format(
      "  INSERT INTO __nuxo_gs_edge_property_delta(\n    type_id, source_label_id, target_label_id, key_id, "
      "storage_class, tag, delta\n  )\n  SELECT\n    e.type_id,\n    COALESCE(src_lgm.type_id, 0),\n    "
      "COALESCE(dst_lgm.type_id, 0),\n    {0}.key_id,\n    typeof({0}.value),\n    CASE WHEN typeof({0}.value) = "
      "'blob' THEN hex(substr({0}.value, 1, 1)) ELSE '' END,\n    {1}\n  FROM edge AS e\n  JOIN node AS src ON "
      "src.id = e.from_node\n  JOIN node AS dst ON dst.id = e.to_node\n  LEFT JOIN label_group_member AS src_lgm ON "
      "src_lgm.group_id = src.label_group_id\n  LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = "
      "dst.label_group_id\n  WHERE e.id = {0}.edge_id;",
      x, d);
}

// The event text is everything between the trigger name and BEGIN, including an optional WHEN
// clause.
struct RowTrigger {
  std::string_view name;
  std::string_view event;
};

// The position of an entry selects its body in row_trigger_body, so reordering this table without
// the switch would attach bodies to the wrong events. Deletes fire BEFORE, while the row and the
// rows it joins to can still be read. The WHEN clause skips updates that leave the group as it
// was.
constexpr std::array<RowTrigger, 11> kRowTriggers = {{
    {"__nuxo_gs_node_insert", "AFTER INSERT ON node"},
    {"__nuxo_gs_node_delete", "BEFORE DELETE ON node"},
    {"__nuxo_gs_node_label_update",
     "AFTER UPDATE OF label_group_id ON node\nWHEN OLD.label_group_id <> NEW.label_group_id"},
    {"__nuxo_gs_node_property_insert", "AFTER INSERT ON node_property"},
    {"__nuxo_gs_node_property_delete", "BEFORE DELETE ON node_property"},
    {"__nuxo_gs_node_property_update", "AFTER UPDATE OF node_id, key_id, value ON node_property"},
    {"__nuxo_gs_edge_insert", "AFTER INSERT ON edge"},
    {"__nuxo_gs_edge_delete", "BEFORE DELETE ON edge"},
    {"__nuxo_gs_edge_property_insert", "AFTER INSERT ON edge_property"},
    {"__nuxo_gs_edge_property_delete", "BEFORE DELETE ON edge_property"},
    {"__nuxo_gs_edge_property_update", "AFTER UPDATE OF edge_id, key_id, value ON edge_property"},
}};

std::string row_trigger_body(std::size_t index) {
  switch (index) {
    case 0: return trigger_node_scope("NEW", 1);
    case 1: return trigger_node_scope("OLD", -1);
    case 2:
      // Property and edge rows do not change in a label move, so their own triggers stay silent
      // and all four families are moved here. A node going from label 4 to label 9 writes (4, -1)
      // and (9, +1) to the node scope, with matching pairs for its properties and relationships.
      return trigger_node_scope("OLD", -1) + "\n\n" + trigger_node_scope("NEW", 1) + "\n\n" +
             trigger_node_row_props("OLD", -1) + "\n\n" + trigger_node_row_props("NEW", 1) + "\n\n" +
             trigger_incident_scopes("OLD", -1) + "\n\n" + trigger_incident_scopes("NEW", 1) + "\n\n" +
             trigger_incident_props("OLD", -1) + "\n\n" + trigger_incident_props("NEW", 1);
    case 3: return trigger_node_property("NEW", 1);
    case 4: return trigger_node_property("OLD", -1);
    // Changing a value from 5 to 'a' writes -1 for the integer class and +1 for the text class
    // under the same key.
    case 5: return trigger_node_property("OLD", -1) + "\n\n" + trigger_node_property("NEW", 1);
    case 6: return trigger_edge_scope("NEW", 1);
    case 7: return trigger_edge_scope("OLD", -1);
    case 8: return trigger_edge_property("NEW", 1);
    case 9: return trigger_edge_property("OLD", -1);
    // Index 10 lands here, as would any larger one, so a further trigger needs a case of its own.
    default: return trigger_edge_property("OLD", -1) + "\n\n" + trigger_edge_property("NEW", 1);
  }
}

}  // namespace

std::string graph_shape_triggers_drop_sql() {
  std::string sql = "\n";
  // IF EXISTS lets the script run when some or all of the triggers are absent.
  for (const RowTrigger& trigger : kRowTriggers) sql += fmt::format("DROP TRIGGER IF EXISTS {};\n", trigger.name);
  return sql;
}

std::string graph_shape_triggers_install_sql() {
  // Dropping first makes a repeated install work, since creating a trigger under a name still in
  // use would fail.
  std::string sql = graph_shape_triggers_drop_sql();
  for (std::size_t i = 0; i < kRowTriggers.size(); ++i) {
    sql += fmt::format("\nCREATE TEMP TRIGGER {}\n{}\nBEGIN\n{}\nEND;\n", kRowTriggers[i].name, kRowTriggers[i].event,
                       row_trigger_body(i));
  }
  return sql;
}

}  // namespace nuxo::core
