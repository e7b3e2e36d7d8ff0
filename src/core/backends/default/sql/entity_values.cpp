/*
 * Builds SQL text for node, relationship and path values and returns it as strings; nothing here
 * runs a query. Property and label rows are sorted by name in a derived table, gathered into JSON,
 * placed in an entity object and, in the typed forms, given a kind marker. One family reads
 * numbered aliases that the surrounding query must already have in scope, while the other needs
 * only the SQL of an id. The path functions work on two levels: some take apart a path value's
 * JSON as the statement runs, others work out a length from the bindings and segments while the
 * SQL is being written.
 */
#include "core/backends/default/sql/entity_values.h"

#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

std::string num(std::int64_t i) { return std::to_string(i); }

// The owner's property rows with their key names, sorted by key, as the
// derived table `x` with the given columns.
std::string sorted_entries_sql(std::string_view id, std::string_view table, std::string_view alias,
                               std::string_view id_column, std::string_view columns,
                               NameTables tables = NameTables::Dictionaries) {
  // The sort sits inside the derived table because the aggregates that read x take the rows in the
  // order it yields them. The id text lands inside this subquery, so an id expression that
  // mentions kd or the given alias would bind to the inner table and not to an outer one. The
  // inner join leaves out a property whose key has no name row.
  return fill_template(
      "(SELECT {columns} FROM {table} {alias} JOIN {keys} kd ON kd.id = {alias}.key_id WHERE {alias}.{id_column} = "
      "{id} ORDER BY kd.name) x",
      {{"columns", columns},
       {"table", table},
       {"alias", alias},
       {"keys", key_names_table_sql(tables)},
       {"id_column", id_column},
       {"id", id}});
}

std::string props_json_sql(std::string_view id, std::string_view table, std::string_view alias,
                           std::string_view id_column, NameTables tables = NameTables::Dictionaries) {
  // Each value travels as JSON text in v_json and is parsed again by json(), so a list or number
  // nests as itself and is not quoted as a string. The doubled braces are the format escape for an
  // empty object, the result for an owner without properties.
  const std::string columns = fmt::format("kd.name AS k, {} AS v_json", value_json_text_call_sql(value_col_sql(alias)));
  return fmt::format("json(COALESCE((SELECT json_group_object(x.k, json(x.v_json)) FROM {}), '{{}}'))",
                     sorted_entries_sql(id, table, alias, id_column, columns, tables));
}

std::string key_value_strings_sql(std::string_view id, std::string_view table, std::string_view alias,
                                  std::string_view id_column) {
  // One entry per property, such as 'name->Ann' for the key name with the value Ann; an owner
  // without properties gives an empty array.
  const std::string columns =
      fmt::format("kd.name || '->' || {} AS kv", value_to_display_text_sql(value_col_sql(alias)));
  return fmt::format("(SELECT COALESCE(json_group_array(x.kv), json_array()) FROM {})",
                     sorted_entries_sql(id, table, alias, id_column, columns));
}

// Picks the elements of one kind from the JSON array `j`. An element counts if it carries the
// marker or if its shape meets `condition`, so unmarked objects are found too. The marker must
// arrive already quoted, as it is pasted in unchanged. json_each yields a nested object as text,
// hence the json() around elem_json, and its key is the array index, so sorting by ord keeps the
// order of the path.
std::string path_elements_sql(std::string_view j, std::string_view condition, std::string_view marker) {
  return fill_template(
      "(SELECT COALESCE(json_group_array(json(elem_json)), json_array())\n"
      "           FROM (\n"
      "             SELECT je.value AS elem_json, CAST(je.key AS INTEGER) AS ord\n"
      "             FROM json_each({j}) AS je\n"
      "             WHERE je.type = 'object'\n"
      "               AND (\n"
      "                 json_extract(je.value, '$.\"__nuxo$type\"') = {marker}\n"
      "                 OR {condition}\n"
      "               )\n"
      "             ORDER BY ord\n"
      "           ))",
      {{"j", j}, {"marker", marker}, {"condition", condition}});
}

std::string path_part_sql(std::string_view path_value, std::string_view condition, std::string_view marker) {
  // J is repeated in four places of the CASE below, so the path value goes through
  // bind_operands_once and J is built on the bound name v[0] in place of the whole expression.
  return bind_operands_once({std::string(path_value)}, [&](const std::vector<std::string>& v) {
    // A path's JSON text is its marker object: the elements are its value.
    const std::string J = "json_extract(" + value_to_json_text_sql(v[0]) + ", " + sql_string_literal("$.value") + ")";
    // The order of the branches matters: json_type raises an error on malformed text, so
    // json_valid has to rule that out first. A missing, malformed or non-array value gives NULL,
    // while an array without matching elements gives an empty list.
    return fill_template(
        "(CASE\n"
        "            WHEN {j} IS NULL THEN NULL\n"
        "            WHEN json_valid({j}) = 0 THEN NULL\n"
        "            WHEN json_type({j}) <> 'array' THEN NULL\n"
        "            ELSE {list}\n"
        "           END)",
        {{"j", J}, {"list", json_value_sql(path_elements_sql(J, condition, marker))}});
  });
}

// Tells whether a segment lies on the step from node slot `a` to node slot `b` of a path. With
// from 0 and to 1, Right matches the step (0, 1), Left matches (1, 0), and Any matches both.
bool varlen_on_hop(const VarLenSegment& seg, std::int64_t a, std::int64_t b) {
  switch (seg.direction) {
    case EdgeDirection::Right: return seg.from == a && seg.to == b;
    case EdgeDirection::Left: return seg.from == b && seg.to == a;
    case EdgeDirection::Any: return (seg.from == a && seg.to == b) || (seg.from == b && seg.to == a);
  }
  return false;
}

}  // namespace

// json_object keeps its arguments in the order given, so the order written here is the member
// order of the result. Labels and properties must be JSON results, not plain text, or they would
// be embedded as quoted strings. The id text appears twice, so a costly expression would be
// written out twice.
std::string node_json_parts_sql(std::string_view node_id, std::string_view labels, std::string_view properties) {
  const std::string id(node_id);
  return "json_object('elementId', CAST(" + id + " AS TEXT), 'identity', " + id + ", 'labels', " +
         std::string(labels) + ", 'properties', " + std::string(properties) + ")";
}

// Node 2 reads its properties from n2_props.n2, so that name must be in scope where the text is
// used. A NULL there becomes an empty object; the labels come from a subquery on the id.
std::string node_json_sql(std::int64_t node, std::string_view node_id) {
  const std::string n = fmt::format("n{}", node);
  return node_json_parts_sql(node_id, bound_node_labels_sql(node_id),
                             "json(COALESCE(" + n + "_props." + n + ", '{}'))");
}

// Relationship 0 needs e0, e0t and e0_props in scope. As with nodes, the members are written in
// name order, which puts 'end' before 'identity' and 'start' near the last.
std::string edge_json_sql(std::int64_t rel) {
  const std::string e = fmt::format("e{}", rel);
  return "json_object('elementId', CAST(" + e + ".id AS TEXT), 'end', " + e + ".to_node, 'identity', " + e +
         ".id, 'properties', json(COALESCE(" + e + "_props." + e + ", '{}')), 'start', " + e + ".from_node, 'type', " +
         e + "t.type)";
}

std::string node_json_inline_sql(std::string_view node_id) {
  return node_json_parts_sql(node_id, bound_node_labels_sql(node_id), node_props_json_sql(node_id));
}

// Needs just the edge row e{rel} in scope: type name and properties come from subqueries, so the
// query need not join the type and property CTEs.
std::string edge_json_inline_sql(std::int64_t rel) {
  const std::string e = fmt::format("e{}", rel);
  return "json_object('elementId', CAST(" + e + ".id AS TEXT), 'end', " + e + ".to_node, 'identity', " + e +
         ".id, 'properties', " + edge_props_json_sql(e + ".id") + ", 'start', " + e + ".from_node, 'type', " +
         "(SELECT et.type FROM edge_type et WHERE et.id = " + e + ".type_id))";
}

// The CASE is needed because json_object would turn a NULL id into an object with null members. An
// id that matches no node still gives an object, with empty labels and properties.
std::string node_json_object_sql(std::string_view node_id, NameTables tables) {
  return bind_operands_once({std::string(node_id)}, [tables](const std::vector<std::string>& v) {
    const std::string& id = v[0];
    return "(CASE WHEN " + id + " IS NULL THEN NULL ELSE json_object('elementId', CAST(" + id +
           " AS TEXT), 'identity', " + id + ", 'labels', json(" + node_labels_sorted_sql(id, tables) +
           "), 'properties', " + node_props_json_sql(id, tables) + ") END)";
  });
}

std::string edge_json_by_id_sql(std::string_view edge_id, NameTables tables) {
  // No NULL test is needed here: a NULL or unknown id selects no row, and a scalar subquery
  // without rows is NULL.
  const RelTypeNames types = rel_type_names_sql(tables);
  return fmt::format(
      "(SELECT json_object('elementId', CAST(e.id AS TEXT), 'end', e.to_node, 'identity', e.id, 'properties', {}, "
      "'start', e.from_node, 'type', et.{}) FROM edge e JOIN {} et ON et.id = e.type_id WHERE e.id = {})",
      edge_props_json_sql("e.id", tables), types.name_column, types.table, edge_id);
}

// json_set returns NULL for a NULL object, so the NULL results of the by-id forms pass through.
// The key holds a dollar sign and is therefore quoted in the path. A new key is appended, so the
// marker follows the members that were sorted by name.
std::string typed_entity_json_sql(std::string_view object, std::string_view kind) {
  return "json_set((" + std::string(object) + "), '$.\"__nuxo$type\"', " + sql_string_literal(kind) + ")";
}
std::string typed_identity_json_sql(std::string_view id, std::string_view kind) {
  // Here the marker is a member name and not a JSON path, so it takes no inner quotes, yet it
  // yields the same key as typed_entity_json_sql.
  return bind_operands_once({std::string(id)}, [kind](const std::vector<std::string>& v) {
    return "(CASE WHEN " + v[0] + " IS NULL THEN NULL ELSE json_object('identity', " + v[0] +
           ", '__nuxo$type', " + sql_string_literal(kind) + ") END)";
  });
}
std::string typed_node_json_sql(std::int64_t node, std::string_view node_id) {
  return typed_entity_json_sql(node_json_sql(node, node_id), "node");
}
std::string typed_edge_json_sql(std::int64_t rel) { return typed_entity_json_sql(edge_json_sql(rel), "relationship"); }
std::string typed_node_json_by_id_sql(std::string_view node_id, NameTables tables) {
  return typed_entity_json_sql(node_json_object_sql(node_id, tables), "node");
}
std::string typed_edge_json_by_id_sql(std::string_view edge_id, NameTables tables) {
  return typed_entity_json_sql(edge_json_by_id_sql(edge_id, tables), "relationship");
}

std::string node_props_json_sql(std::string_view node_id, NameTables tables) {
  return props_json_sql(node_id, "node_property", "np", "node_id", tables);
}
std::string edge_props_json_sql(std::string_view edge_id, NameTables tables) {
  return props_json_sql(edge_id, "edge_property", "ep", "edge_id", tables);
}

std::string node_key_value_strings_json_sql(std::string_view node_id) {
  return key_value_strings_sql(node_id, "node_property", "np", "node_id");
}
std::string edge_key_value_strings_json_sql(std::string_view edge_id) {
  return key_value_strings_sql(edge_id, "edge_property", "ep", "edge_id");
}

namespace {

// The label names of the member rows `lgm` that `from` and `where` select,
// sorted: a JSON array, empty when there are none.
std::string sorted_label_names_sql(std::string_view from, std::string_view where, NameTables tables) {
  // The caller's `from` must introduce the alias lgm, since the join to the label names hangs on
  // lgm.type_id. The inner ORDER BY settles the order of the aggregated array.
  const LabelNames labels = label_names_sql(tables);
  return fill_template(
      "(\n"
      "              SELECT COALESCE(json_group_array(t), json_array())\n"
      "              FROM (\n"
      "                SELECT lt.{name} AS t\n"
      "                {from}\n"
      "                JOIN {table} lt ON lt.id = lgm.type_id\n"
      "                WHERE {where}\n"
      "                ORDER BY lt.{name}\n"
      "              )\n"
      "            )",
      {{"from", from}, {"where", where}, {"name", labels.name_column}, {"table", labels.table}});
}

}  // namespace

std::string node_labels_sorted_sql(std::string_view node_id, NameTables tables) {
  return bind_operands_once({std::string(node_id)}, [tables](const std::vector<std::string>& v) {
    // Goes from the node to its label group, from there to the group's members and then to their
    // names. A NULL id gives NULL, but a node without labels gives an empty array, so the two stay
    // distinct.
    return "(CASE\n            WHEN (" + v[0] + ") IS NULL THEN NULL\n            ELSE " +
           sorted_label_names_sql(
               "FROM node n\n                JOIN label_group_member lgm ON lgm.group_id = n.label_group_id",
               "n.id = (" + v[0] + ")", tables) +
           "\n           END)";
  });
}

std::string group_labels_sorted_sql(std::string_view group_id) {
  // Unlike the node form there is no NULL test: a NULL group id matches no member and gives an
  // empty array.
  return sorted_label_names_sql("FROM label_group_member lgm", "lgm.group_id = (" + std::string(group_id) + ")",
                                NameTables::Dictionaries);
}

std::string bound_node_labels_sql(std::string_view node_id) {
  // The json() marks the array as JSON, so that json_object nests it and does not store it as a
  // string.
  return "json(" + node_labels_sorted_sql(node_id) + ")";
}

// The labels in name order, as the node value lists them; the label group
// stores them in label-id order.
std::string labels_json_sql(std::string_view node_id) { return json_value_sql(node_labels_sorted_sql(node_id)); }

std::string path_value_nodes_sql(std::string_view path_value) {
  return path_part_sql(path_value, "json_type(je.value, '$.labels') IS NOT NULL", "'node'");
}

std::string path_value_relationships_sql(std::string_view path_value) {
  // An unmarked relationship is known by having type, start and end together. json_type is NULL
  // just for an absent member, so one that is present with a JSON null still counts.
  return path_part_sql(path_value,
                       "(json_type(je.value, '$.type') IS NOT NULL AND json_type(je.value, '$.start') IS NOT NULL AND "
                       "json_type(je.value, '$.end') IS NOT NULL)",
                       "'relationship'");
}

std::string path_argument_sql(std::string_view x, std::string_view place) {
  return "nuxo_cypher_path_argument((" + std::string(x) + "), " + sql_string_literal(place) + ")";
}

std::string path_value_length_sql(std::string_view x) { return "nuxo_cypher_path_length(" + std::string(x) + ")"; }

std::string json_list_reverse_sql(std::string_view list) {
  return "(SELECT COALESCE(json_group_array(value), json_array())\n"
         "           FROM (SELECT value FROM json_each(" +
         std::string(list) + ") ORDER BY key DESC))";
}

// The pointer refers into `paths`, so it is valid only as long as the caller's array. With
// bindings for variables 4 and 7, var 7 finds the second by name, var 1 finds the second by
// position, and var 5 fails with a message that lists [4, 7].
Result<const PathBinding*, QueryError> find_path_binding(std::span<const PathBinding> paths, std::int64_t var) {
  for (const auto& binding : paths) {
    if (binding.path == var) return &binding;
  }
  // The sign is tested before the cast, as a negative value would turn into a huge unsigned index.
  if (var >= 0 && static_cast<std::size_t>(var) < paths.size()) return &paths[static_cast<std::size_t>(var)];
  std::string known = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) known += ", ";
    known += num(paths[i].path);
  }
  known += "]";
  return Err(internal_error(msg::unknown_path_var(var, known, paths.size())));
}

// Compares the endpoints exactly as stored and ignores direction, unlike varlen_on_hop, so (1, 0)
// does not find a segment from 0 to 1. The first of several equal segments wins.
VarLenLookup find_varlen_seg(std::span<const VarLenSegment> segments, std::int64_t from, std::int64_t to) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].from == from && segments[i].to == to) return {true, i};
  }
  return {false, segments.size()};
}

// Adds the fixed relationships, known now as a constant, to the hop counts of the variable-length
// segments, known only per row. Two fixed relationships and segment 1 on the path give "2 +
// r1.hops". The sum has no parentheses of its own, and each r{s} it names must be in scope.
Result<std::string, QueryError> path_length_sql(std::int64_t path_var, std::span<const PathBinding> paths,
                                                std::span<const VarLenSegment> segments) {
  auto binding = find_path_binding(paths, path_var);
  if (!binding) return Err(std::move(binding).error());
  const PathBinding& path = **binding;
  std::vector<std::string> terms;
  if (!path.rel_slots.empty()) terms.push_back(num(static_cast<std::int64_t>(path.rel_slots.size())));
  bool any_segment = false;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    // Writing k + 1 < size avoids the unsigned wrap that size - 1 would have on an empty path.
    for (std::size_t k = 0; k + 1 < path.node_slots.size(); ++k) {
      if (varlen_on_hop(segments[s], path.node_slots[k], path.node_slots[k + 1])) {
        terms.push_back(fmt::format("r{}.hops", static_cast<std::int64_t>(s)));
        any_segment = true;
        // Stops after the first match, so a segment adds its hops once even if the path passes the
        // same pair of slots again.
        break;
      }
    }
  }
  // Also covers the path of a single node, where `terms` is empty and the length must be "0", not
  // an empty string.
  if (!any_segment) return num(static_cast<std::int64_t>(path.rel_slots.size()));
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += " + ";
    out += terms[i];
  }
  return out;
}

}  // namespace nuxo::core
