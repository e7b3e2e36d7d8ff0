#include "core/backends/default/sql/graph_access_sql.h"

#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/path_values.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

std::optional<std::int64_t> position_of(std::span<const std::string> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

std::string edge_ref(std::int64_t rel) { return fmt::format("e{}", rel); }

std::string property_map_sql(std::string_view table, std::string_view alias, std::string_view id_column,
                             std::string_view owner) {
  return json_value_sql(fill_template(
      "(\n"
      "    SELECT COALESCE(json_group_object(k, json(v_json)), json_object())\n"
      "    FROM (\n"
      "        SELECT\n"
      "            kd.name AS k,\n"
      "            {v_json} AS v_json\n"
      "        FROM {table} {alias}\n"
      "        JOIN key_dict kd ON kd.id = {alias}.key_id\n"
      "        WHERE {alias}.{id_column} = {owner}\n"
      "        ORDER BY kd.name\n"
      "    )\n"
      ") ",
      {{"v_json", value_json_text_call_sql(value_col_sql(alias))},
       {"table", table},
       {"alias", alias},
       {"id_column", id_column},
       {"owner", owner}}));
}

std::string key_value_strings_sql(std::string_view table, std::string_view alias, std::string_view id_column,
                                  std::string_view owner) {
  return json_value_sql(fill_template(
      "(\n"
      "    SELECT COALESCE(json_group_array(kv), json_array())\n"
      "    FROM (\n"
      "        SELECT\n"
      "            kd.name || '->' ||\n"
      "            {v_text} AS kv\n"
      "        FROM {table} {alias}\n"
      "        JOIN key_dict kd ON kd.id = {alias}.key_id\n"
      "        WHERE {alias}.{id_column} = {owner}\n"
      "        ORDER BY kd.name\n"
      "    )\n"
      ") ",
      {{"v_text", value_to_display_text_sql(value_col_sql(alias))},
       {"table", table},
       {"alias", alias},
       {"id_column", id_column},
       {"owner", owner}}));
}

QueryError unknown(std::string_view access, std::string_view var) {
  return internal_error(msg::unknown_graph_variable(access, var));
}

PathSqlContext path_context(const ReadExprScope& scope) {
  return PathSqlContext{scope.paths, scope.varlen, scope.aliases, false};
}

}  // namespace

std::optional<std::int64_t> scope_node_number(const ReadExprScope& scope, std::string_view name) {
  return position_of(scope.node_names, name);
}
std::optional<std::int64_t> scope_rel_number(const ReadExprScope& scope, std::string_view name) {
  return position_of(scope.rel_names, name);
}
std::optional<std::int64_t> scope_path_id(const ReadExprScope& scope, std::string_view name) {
  if (scope.path_ids == nullptr) return std::nullopt;
  auto it = scope.path_ids->find(name);
  if (it == scope.path_ids->end()) return std::nullopt;
  return it->second;
}

std::string node_ref_sql(const ReadExprScope& scope, std::int64_t node) {
  return table_alias_for(*scope.aliases, node) + ".node_id";
}

std::string binds_column_ref(std::string_view alias, std::string_view field) {
  return "b." + sql_quote_ident(std::string(alias) + "__" + std::string(field));
}

std::string graph_entity_json_sql(VarKind kind, std::string_view id) {
  const std::string object =
      kind == VarKind::Node ? node_json_object_sql(id) : edge_json_by_id_sql(id);
  return "json(" + typed_entity_json_sql(object, kind == VarKind::Node ? "node" : "relationship") + ")";
}

std::string node_labels_json_sql(std::string_view node_id) {
  return bind_operands_once({std::string(node_id)}, [](const std::vector<std::string>& v) {
    return fill_template(
        "(CASE\n"
        "            WHEN ({x}) IS NULL THEN NULL\n"
        "            ELSE COALESCE((\n"
        "              SELECT lg.labels_json\n"
        "              FROM node n\n"
        "              JOIN label_group lg ON lg.id = n.label_group_id\n"
        "              WHERE n.id = ({x})\n"
        "            ), json_array())\n"
        "           END)",
        {{"x", v[0]}});
  });
}

std::string labels_value_sql(std::string_view node_id) { return json_value_sql(node_labels_json_sql(node_id)); }

std::string node_has_label_sql(std::string_view node_id, std::string_view label) {
  return "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = n_lbl.label_group_id JOIN "
         "label_type lt ON lt.id = lgm.type_id WHERE n_lbl.id = (" +
         std::string(node_id) + ") AND lt.type = " + sql_string_literal(label) + " LIMIT 1)";
}

std::string varlen_rels_json_sql(std::string_view start_node) {
  const std::string ids = "(CASE WHEN json_extract(r0.nodes, '$[0]') = " + std::string(start_node) +
                          " THEN r0.ids ELSE " + json_list_reverse_sql("r0.ids") + " END)";
  return json_value_sql(fill_template(
      "(\n"
      "  SELECT COALESCE(json_group_array(json(obj)), json_array())\n"
      "  FROM (\n"
      "    SELECT\n"
      "      {obj} AS obj\n"
      "    FROM json_each({ids}) je\n"
      "    ORDER BY je.key\n"
      "  )\n"
      "    ) ",
      {{"obj", typed_edge_json_by_id_sql("je.value")}, {"ids", ids}}));
}

Result<std::string, QueryError> graph_access_sql(const GraphRefT& access, const ReadExprScope& scope) {
  using R = Result<std::string, QueryError>;
  const auto node = [&](const std::string& var) { return scope_node_number(scope, var); };
  const auto rel = [&](const std::string& var) { return scope_rel_number(scope, var); };
  const auto path = [&](const std::string& var) { return scope_path_id(scope, var); };
  return std::visit(
      ql::Overloaded{
          [&](const GraphRefT::NodeId& a) -> R {
            auto n = node(a.var);
            if (!n) return Err(unknown("id(node): unknown node variable", a.var));
            return node_ref_sql(scope, *n);
          },
          [&](const GraphRefT::EdgeId& a) -> R {
            auto r = rel(a.var);
            if (!r) return Err(unknown("id(edge): unknown edge variable", a.var));
            return edge_ref(*r) + ".id";
          },
          [&](const GraphRefT::StartNodeId& a) -> R {
            auto r = rel(a.var);
            if (!r) return Err(unknown("startNode(edge).id: unknown edge variable", a.var));
            return edge_ref(*r) + ".from_node";
          },
          [&](const GraphRefT::EndNodeId& a) -> R {
            auto r = rel(a.var);
            if (!r) return Err(unknown("endNode(edge).id: unknown edge variable", a.var));
            return edge_ref(*r) + ".to_node";
          },
          [&](const GraphRefT::StartNodeProp& a) -> R {
            auto r = rel(a.var);
            if (!r) return Err(internal_error(msg::unknown_edge_variable_for_key("startNode", a.key, a.var)));
            return "(SELECT np.value FROM edge e LEFT JOIN node_property np ON np.node_id = e.from_node AND "
                   "np.key_id = (SELECT id FROM key_dict WHERE name = " +
                   sql_string_literal(a.key) + ") WHERE e.id = " + edge_ref(*r) + ".id LIMIT 1)";
          },
          [&](const GraphRefT::EndNodeProp& a) -> R {
            auto r = rel(a.var);
            if (!r) return Err(internal_error(msg::unknown_edge_variable_for_key("endNode", a.key, a.var)));
            return "(SELECT np.value FROM edge e LEFT JOIN node_property np ON np.node_id = e.to_node AND "
                   "np.key_id = (SELECT id FROM key_dict WHERE name = " +
                   sql_string_literal(a.key) + ") WHERE e.id = " + edge_ref(*r) + ".id LIMIT 1)";
          },
          [&](const GraphRefT::EdgeType& a) -> R {
            auto r = rel(a.var);
            if (!r) return Err(unknown("type(edge): unknown edge variable", a.var));
            return edge_ref(*r) + "t.type";
          },
          [&](const GraphRefT::Prop& a) -> R {
            const std::string key_id = key_id_sql(sql_string_literal(a.key));
            if (a.kind == VarKind::Node) {
              auto n = node(a.var);
              if (!n) return Err(unknown("node prop access on unknown variable", a.var));
              return node_prop_value_sql(node_ref_sql(scope, *n), key_id);
            }
            auto r = rel(a.var);
            if (!r) return Err(unknown("edge prop access on unknown variable", a.var));
            return edge_prop_value_sql(edge_ref(*r) + ".id", key_id);
          },
          [&](const GraphRefT::Labels& a) -> R {
            auto n = node(a.var);
            if (!n) return Err(unknown("labels() applied to non-node variable", a.var));
            return labels_value_sql(node_ref_sql(scope, *n));
          },
          [&](const GraphRefT::HasLabel& a) -> R {
            auto n = node(a.var);
            if (!n) return Err(unknown("label predicate applied to non-node variable", a.var));
            const std::string id = node_ref_sql(scope, *n);
            return "CASE\n    WHEN " + id + " IS NULL THEN NULL\n    WHEN " + node_has_label_sql(id, a.label) +
                   " THEN X'01'\n    ELSE X'00'\nEND";
          },
          [&](const GraphRefT::Keys& a) -> R {
            if (a.kind == VarKind::Node) {
              auto n = node(a.var);
              if (!n) return Err(unknown("keys(node) applied to unknown variable", a.var));
              return node_keys_json_sql(node_ref_sql(scope, *n));
            }
            auto r = rel(a.var);
            if (!r) return Err(unknown("keys(edge) applied to unknown variable", a.var));
            return edge_keys_json_sql(edge_ref(*r) + ".id");
          },
          [&](const GraphRefT::Properties& a) -> R {
            if (a.kind == VarKind::Node) {
              auto n = node(a.var);
              if (!n) return Err(unknown("properties(node) applied to unknown variable", a.var));
              return property_map_sql("node_property", "np", "node_id", node_ref_sql(scope, *n));
            }
            auto r = rel(a.var);
            if (!r) return Err(unknown("properties(edge) applied to unknown variable", a.var));
            return property_map_sql("edge_property", "ep", "edge_id", edge_ref(*r) + ".id");
          },
          [&](const GraphRefT::KeyValueStrings& a) -> R {
            if (a.kind == VarKind::Node) {
              auto n = node(a.var);
              if (!n) return Err(unknown("key/value strings(node) applied to unknown variable", a.var));
              return key_value_strings_sql("node_property", "np", "node_id", node_ref_sql(scope, *n));
            }
            auto r = rel(a.var);
            if (!r) return Err(unknown("key/value strings(edge) applied to unknown variable", a.var));
            return key_value_strings_sql("edge_property", "ep", "edge_id", edge_ref(*r) + ".id");
          },
          [&](const GraphRefT::PathNodes& a) -> R {
            auto p = path(a.var);
            if (!p) return Err(unknown("nodes(path): unknown path variable", a.var));
            return path_nodes_sql(*p, path_context(scope));
          },
          [&](const GraphRefT::PathRels& a) -> R {
            auto p = path(a.var);
            if (!p) return Err(unknown("relationships(path): unknown path variable", a.var));
            return path_relationships_sql(*p, path_context(scope));
          },
          [&](const GraphRefT::PathLength& a) -> R {
            auto p = path(a.var);
            if (!p) return Err(unknown("length(path): unknown path variable", a.var));
            return path_length_sql(*p, scope.paths, scope.varlen);
          },
      },
      access.node);
}

}  // namespace nuxo::core
