/*
 * Writes the SQL for what a projection reads of the graph through the variables of a binds row:
 * ids, properties, labels, keys, endpoints and paths. projection_graph_expr_sql sends each access
 * to an overload of GraphSql, which uses the scope's schema, segment and joins to choose between a
 * binds column, a join and a subquery. Names that stand for carried values are sorted out before
 * any lookup by id, because they may have no id column. The entity functions build whole nodes,
 * relationships and paths for a result or for an element of a JSON value.
 */
#include "core/backends/default/staged/projection_graph_sql.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/projection_scope.h"
#include "core/backends/default/staged/runtime_refs.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;

bool carried(const HybridSegment& segment, std::string_view name) {
  return std::find(segment.scalar_vars.begin(), segment.scalar_vars.end(), name) != segment.scalar_vars.end();
}

// The key test belongs to the join condition: an endpoint without the property then still gives a
// row, with a NULL value. An edge id that is null or unknown matches no row, which a scalar
// subquery also reads as NULL. The endpoint argument is pasted in as a column name of the edge
// table, so it has to be from_node or to_node.
std::string endpoint_prop_by_id_sql(std::string_view endpoint, std::int64_t key_id, std::string_view edge_id) {
  return fmt::format(
      "(SELECT np.value FROM edge e LEFT JOIN node_property np ON np.node_id = e.{} AND np.key_id = {} WHERE e.id = "
      "({}) LIMIT 1)",
      endpoint, key_id, edge_id);
}

// The path-function forms over a path variable of the block; over any other
// variable of the row, the function of its value (`of_value`), which refuses
// a value that is no path while the statement runs.
template <class Materialized, class SideTable, class OfValue>
Text path_sql(const BindsProjection& scope, std::string_view var, std::string_view unknown, Materialized materialized,
              SideTable side_table, OfValue of_value) {
  // A name that is no path variable of the block is tried as an ordinary value of the row, and the
  // error in unknown is returned only when the scope does not have it either.
  auto it = scope.segment().path_vars.find(var);
  if (it == scope.segment().path_vars.end()) {
    auto value = scope.var(var);
    if (!value) return Err(msg::stage5_shape(unknown));
    return of_value(*value);
  }
  // A path the schema holds in materialized form is read from there; otherwise the functions go to
  // the path's side table.
  if (auto m = materialized_path(scope.schema(), it->second)) return materialized(*m);
  return side_table(path_table_name_sql(it->second));
}

// One overload per kind of access, each giving an SQL expression or an error. std::visit needs an
// overload for every alternative, so a new kind of access does not compile until it is handled
// here. The object holds references only and must not outlive the scope.
class GraphSql {
 public:
  explicit GraphSql(const BindsProjection& scope) : scope_(scope), segment_(scope.segment()) {}

  Text operator()(const GraphRefT::NodeId& a) const { return bind_id_col_sql(a.var); }
  Text operator()(const GraphRefT::EdgeId& a) const { return bind_id_col_sql(a.var); }
  Text operator()(const GraphRefT::StartNodeId& a) const {
    // A null relationship id matches no edge, so the subquery gives NULL and the endpoint of a
    // null relationship is null.
    return "(SELECT e.from_node FROM edge e WHERE e.id = (" + bind_id_col_sql(a.var) + "))";
  }
  Text operator()(const GraphRefT::EndNodeId& a) const {
    return "(SELECT e.to_node FROM edge e WHERE e.id = (" + bind_id_col_sql(a.var) + "))";
  }
  Text operator()(const GraphRefT::StartNodeProp& a) const { return endpoint(a.var, a.key, "from_node"); }
  Text operator()(const GraphRefT::EndNodeProp& a) const { return endpoint(a.var, a.key, "to_node"); }
  Text operator()(const GraphRefT::EdgeType& a) const { return scope_.joins().edge_type_sql(a.var); }

  Text operator()(const GraphRefT::Prop& a) const {
    // A carried name wins over the kind the access states: its property is a field of the value in
    // the row, not a lookup by id.
    if (carried(segment_, a.var)) return scope_.row_field(a.var, a.key);
    if (a.kind == VarKind::Edge) return scope_.joins().property_sql(scope_.context(), VarKind::Edge, a.var, a.key);
    // This name does not say which unwound value is meant, so it resolves only when the segment
    // has exactly one such alias. With none or two it is an error.
    if (a.var == "__unwind") {
      const std::vector<std::string> aliases = unwind_aliases(segment_);
      if (aliases.size() != 1) return Err(msg::stage5_shape(msg::kGraphUnwindField));
      return scope_.row_field(aliases.front(), a.key);
    }
    return scope_.joins().property_sql(scope_.context(), VarKind::Node, a.var, a.key);
  }

  Text operator()(const GraphRefT::Labels& a) const {
    // The order of the checks decides the error: a carried plain value gets its own message before
    // the name can count as unknown, and a relationship is refused last.
    if (value_only(a.var)) return Err(msg::stage5_shape(msg::kLabelsOverUnwind));
    const auto kind = var_kind_by_name(segment_, a.var);
    if (!kind) return Err(msg::stage5_shape(msg::kLabelsUnknownVar));
    if (*kind != VarKind::Node) return Err(msg::stage5_shape(msg::kLabelsNotNode));
    return guarded(VarKind::Node, a.var, labels_json_sql(bind_id_col_sql(a.var)));
  }

  Text operator()(const GraphRefT::HasLabel& a) const {
    if (value_only(a.var)) return Err(msg::stage5_shape(msg::kHasLabelOverUnwind));
    const auto kind = var_kind_by_name(segment_, a.var);
    if (!kind) return Err(msg::stage5_shape(msg::kHasLabelUnknownVar));
    if (*kind != VarKind::Node) return Err(msg::stage5_shape(msg::kHasLabelNotNode));
    const std::string id = bind_id_col_sql(a.var);
    // A label that is missing, or whose id is not positive, gives false for a bound node and NULL
    // for a null one, the same results the CASE below gives for a node without the label.
    const auto label = scope_.context().labels.find(a.label);
    // A label the dictionary does not hold is on no node.
    if (label == scope_.context().labels.end() || label->second <= 0) return null_unless_sql(id, "X'00'");
    // A node stores the id of a label group, so it has the label when its group is among those
    // that contain it. The IS NULL branch has to come first: EXISTS over a null id is false, while
    // the answer for a null node is null.
    return guarded(VarKind::Node, a.var,
                   fill_template("CASE\n                      WHEN ({id}) IS NULL THEN NULL\n                      WHEN "
                                 "EXISTS (\n                        SELECT 1 FROM node n_lbl\n                        "
                                 "WHERE n_lbl.id = ({id})\n                          AND n_lbl.label_group_id IN "
                                 "({groups})\n                      ) THEN X'01'\n                      ELSE X'00'\n"
                                 "                   END",
                                 {{"id", id}, {"groups", label_group_filter_one_sql(label->second)}}));
  }

  Text operator()(const GraphRefT::Keys& a) const {
    if (value_only(a.var)) return Err(msg::stage5_shape(msg::kKeysOverUnwind));
    const std::string id = bind_id_col_sql(a.var);
    // The kind comes from the access itself and picks the node or the relationship form; unlike
    // the label functions, this does not ask the segment for it.
    return guarded(a.kind, a.var, a.kind == VarKind::Node ? node_keys_json_sql(id) : edge_keys_json_sql(id));
  }
  Text operator()(const GraphRefT::Properties& a) const {
    if (value_only(a.var)) return Err(msg::stage5_shape(msg::kPropertiesOverUnwind));
    const std::string id = bind_id_col_sql(a.var);
    return guarded(a.kind, a.var,
                   a.kind == VarKind::Node ? node_properties_json_sql(id) : relationship_properties_json_sql(id));
  }
  Text operator()(const GraphRefT::KeyValueStrings& a) const {
    if (value_only(a.var)) return Err(msg::stage5_shape(msg::kKeyValueStringsOverUnwind));
    const std::string id = bind_id_col_sql(a.var);
    return guarded(a.kind, a.var,
                   a.kind == VarKind::Node ? node_key_value_strings_sql(id) : relationship_key_value_strings_sql(id));
  }

  // The callbacks stand in the order path_sql expects: materialized, side table, ordinary value.
  // The side table is matched by b."__rn", so the query that takes in this text must give its
  // binds table the alias b.
  Text operator()(const GraphRefT::PathNodes& a) const {
    return path_sql(
        scope_, a.var, msg::kNodesUnknownPath, staged_path_nodes_sql,
        [](const std::string& t) { return side_table_path_nodes_sql(t, "b.\"__rn\""); },
        [](const std::string& v) { return path_value_nodes_sql(path_argument_sql(v, "nodes()")); });
  }
  Text operator()(const GraphRefT::PathRels& a) const {
    return path_sql(
        scope_, a.var, msg::kRelationshipsUnknownPath, staged_path_relationships_sql,
        [](const std::string& t) { return side_table_path_relationships_sql(t, "b.\"__rn\""); },
        [](const std::string& v) { return path_value_relationships_sql(path_argument_sql(v, "relationships()")); });
  }
  Text operator()(const GraphRefT::PathLength& a) const {
    return path_sql(
        scope_, a.var, msg::kLengthUnknownPath, staged_path_length_sql,
        [](const std::string& t) { return side_table_path_length_sql(t, "b.\"__rn\""); },
        [](const std::string& v) { return path_value_length_sql(v); });
  }

 private:
  // A read of a node or relationship that the statement may have deleted
  // fails for one it did.
  std::string guarded(VarKind kind, const std::string& var, std::string value) const {
    // The guard is added only in a segment that follows a delete; elsewhere the value goes out
    // unchanged.
    if (!segment_.after_delete) return value;
    return deleted_entity_guard_sql(kind, var, bind_id_col_sql(var), value);
  }

  // A scalar of the row that is no graph variable with an id column (a WITH
  // alias of a node is both): its functions cannot read it by id.
  bool value_only(const std::string& name) const {
    if (!carried(segment_, name)) return false;
    // Both a kind and an id column are needed to count as a graph variable. With UNWIND [1, 2] AS
    // x, x is carried and has no kind, so it is a value only; a carried m with a node kind but no
    // m__id column is one as well.
    return !var_kind_by_name(segment_, name) || scope_.schema().find(name + "__id") == nullptr;
  }

  Text endpoint(std::string_view var, std::string_view key, std::string_view column) const {
    auto key_id = key_id_for(scope_.context(), key);
    if (!key_id) return Err(std::move(key_id).error());
    return endpoint_prop_by_id_sql(column, *key_id, bind_id_col_sql(var));
  }

  const BindsProjection& scope_;
  const HybridSegment& segment_;
};

}  // namespace

Text projection_graph_expr_sql(const BindsProjection& scope, const GraphRefT& access) {
  return std::visit(GraphSql(scope), access.node);
}

Text projection_entity_sql(const BindsProjection& scope, StagedEntity kind, std::string_view var) {
  switch (kind) {
    case StagedEntity::Node: return entity_json_value_sql(VarKind::Node, bind_id_col_sql(var));
    case StagedEntity::Relationship: return entity_json_value_sql(VarKind::Edge, bind_id_col_sql(var));
    case StagedEntity::Path: break;
  }
  // Unlike the two entity kinds, which need just an id column, a path may have no value to offer
  // here, and that is reported as an error.
  if (auto path = path_var_value_sql(scope.schema(), scope.segment(), var)) return std::move(*path);
  return Err(msg::stage5_shape(msg::kPathVarInScalar));
}

// There are three outcomes: no value means the expression is not an entity and the caller has to
// write it another way, an error means a path that cannot be read, and text is the finished JSON
// element.
std::optional<Text> projection_entity_element_sql(const BindsProjection& scope, const IRExprT& expr) {
  if (auto entity = entity_id_expr_sql(scope.segment(), expr)) {
    // SQLite's json() marks the text as JSON, so an enclosing JSON function nests it as an object
    // and does not quote it as a string.
    return Text("json(" + entity_value_sql(entity->kind, entity->id) + ")");
  }
  if (const auto* ref = std::get_if<IRExprT::RuntimePathRef>(&expr.node)) {
    auto path = path_var_value_sql(scope.schema(), scope.segment(), ref->var);
    if (!path) return Text(Err(msg::stage5_shape(msg::kPathVarInJson)));
    return Text(element_json_sql(*path));
  }
  return std::nullopt;
}

// The null test on the id makes the properties of a null node null, whatever the inner query gives
// for such an id.
std::string node_properties_json_sql(std::string_view id) { return null_unless_sql(id, json_value_sql(node_props_json_sql(id))); }

std::string relationship_properties_json_sql(std::string_view id) {
  return null_unless_sql(id, json_value_sql(edge_props_json_sql(id)));
}

std::string node_key_value_strings_sql(std::string_view id) {
  // The id is itself an SQL expression, so it is put in parentheses before it becomes part of a
  // larger one.
  return null_unless_sql(id, json_value_sql(node_key_value_strings_json_sql(fmt::format("({})", id))));
}

std::string relationship_key_value_strings_sql(std::string_view id) {
  return null_unless_sql(id, json_value_sql(edge_key_value_strings_json_sql(fmt::format("({})", id))));
}

// Selects every label group that contains the label, including groups with further labels. For
// label 7 the WHERE keeps only member rows with type 7, so a group of 7 and 9 counts one distinct
// type and passes, while a group of 9 alone has no row left.
std::string label_group_filter_one_sql(std::int64_t label_id) {
  return fmt::format(
      "SELECT group_id FROM label_group_member WHERE type_id IN ({}) GROUP BY group_id HAVING COUNT(DISTINCT type_id) "
      "= 1",
      label_id);
}

}  // namespace nuxo::core
