/*
 * Turns one graph access of an expression into SQL text, either for a read segment or for its
 * global filter. The two public entry points wrap their scope or context in a resolver and pass it
 * to one shared visitor. The visitor asks the resolver for a node id expression, a relationship
 * alias, a property value or a path id, then adds the column or wrapper that the access needs.
 * Both resolvers number nodes through the alias table of their scope or context, so the order of
 * calls can decide the aliases. A failed lookup comes back as an internal error and no SQL is
 * returned.
 */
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

// Linear search for the first match, so a repeated name resolves to its lowest index. That index
// is the number used in the SQL aliases: with names a, b, c, looking up b gives 1.
std::optional<std::int64_t> position_of(std::span<const std::string> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

// Gives the bare alias, not an id. Callers append the column themselves, so relationship 2 becomes
// e2.id, e2.from_node or, through its type row, e2t.type.
std::string edge_ref(std::int64_t rel) { return fmt::format("e{}", rel); }

}  // namespace

std::optional<std::int64_t> scope_node_number(const ReadExprScope& scope, std::string_view name) {
  return position_of(scope.node_names, name);
}
std::optional<std::int64_t> scope_rel_number(const ReadExprScope& scope, std::string_view name) {
  return position_of(scope.rel_names, name);
}
std::optional<std::int64_t> scope_path_id(const ReadExprScope& scope, std::string_view name) {
  // A scope without a path table is valid and means that no name is a path.
  if (scope.path_ids == nullptr) return std::nullopt;
  auto it = scope.path_ids->find(name);
  if (it == scope.path_ids->end()) return std::nullopt;
  return it->second;
}

std::string node_ref_sql(const ReadExprScope& scope, std::int64_t node) {
  // The alias table is dereferenced unchecked, so a scope used for node access must carry one.
  return node_id_sql(*scope.aliases, node);
}

std::string binds_column_ref(std::string_view alias, std::string_view field) {
  // Alias and field are joined before quoting so that the pair stays one column name; quoting them
  // apart would give two identifiers.
  return "b." + sql_quote_ident(std::string(alias) + "__" + std::string(field));
}

std::string graph_entity_json_sql(VarKind kind, std::string_view id) {
  // Any kind other than Node takes the relationship form, here and in the marker below, so both
  // tests must agree.
  const std::string object =
      kind == VarKind::Node ? node_json_object_sql(id) : edge_json_by_id_sql(id);
  // The outer json() gives the text SQLite's JSON subtype, so an enclosing JSON function embeds it
  // as an object instead of quoting it as a string.
  return "json(" + typed_entity_json_sql(object, kind == VarKind::Node ? "node" : "relationship") + ")";
}

// The labels in name order, as the node value lists them; the label group
// stores them in label-id order.
std::string node_labels_json_sql(std::string_view node_id, NameTables tables) {
  return node_labels_sorted_sql(node_id, tables);
}

std::string labels_value_sql(std::string_view node_id, NameTables tables) {
  return json_value_sql(node_labels_json_sql(node_id, tables));
}

std::string node_has_label_sql(std::string_view node_id, std::string_view label) {
  // The label is matched by its text, so a label missing from the dictionary gives 0 and not an
  // error. A NULL node id also matches no row and gives 0, which is why has_label_value_sql tests
  // for NULL first. The id is put in parentheses because it may be a whole expression.
  return "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = n_lbl.label_group_id JOIN "
         "label_type lt ON lt.id = lgm.type_id WHERE n_lbl.id = (" +
         std::string(node_id) + ") AND lt.type = " + sql_string_literal(label) + " LIMIT 1)";
}

std::string varlen_rels_json_sql(std::string_view start_node) {
  // The stored walk may run from either end, so the first entry of r0.nodes decides the direction.
  // With nodes [7,8,9] and ids [1,2], starting at 7 keeps [1,2], while starting at 9 gives [2,1].
  // A start that does not equal the first node, NULL included, takes the reversed order.
  const std::string ids = "(CASE WHEN json_extract(r0.nodes, '$[0]') = " + std::string(start_node) +
                          " THEN r0.ids ELSE " + json_list_reverse_sql("r0.ids") + " END)";
  // Ordering by je.key in the inner select hands the relationships to the aggregate in walk order.
  // The json() around each object keeps it from being stored as a quoted string, and a walk
  // without relationships yields an empty array.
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

namespace {

std::string endpoint_prop_sql(std::string_view endpoint_column, std::string_view key, std::string_view edge_id) {
  // The LEFT JOIN keeps the edge row when its endpoint lacks the key, so the value is NULL. An
  // unknown key or edge id gives NULL as well. The endpoint column goes into the text unquoted and
  // must therefore be a fixed column name; the callers pass from_node or to_node.
  return "(SELECT np.value FROM edge e LEFT JOIN node_property np ON np.node_id = e." + std::string(endpoint_column) +
         " AND np.key_id = (SELECT id FROM key_dict WHERE name = " + sql_string_literal(key) + ") WHERE e.id = " +
         std::string(edge_id) + " LIMIT 1)";
}

std::string has_label_value_sql(std::string_view node_id, std::string_view label) {
  // Wraps the EXISTS test, which can only answer 0 or 1, into three outcomes: NULL for a NULL
  // node, otherwise the blob X'01' or X'00' used for booleans. The id text is written twice, once
  // for the NULL test and once for the label test.
  const std::string id(node_id);
  return "CASE\n    WHEN " + id + " IS NULL THEN NULL\n    WHEN " + node_has_label_sql(id, label) +
         " THEN X'01'\n    ELSE X'00'\nEND";
}

// The accesses whose variable a resolver must find, for its messages.
enum class Access : std::uint8_t {
  // Accesses that serve both kinds have one entry for nodes and one for relationships, since each
  // kind is looked up in its own set. Plain properties and path accesses have no entry because
  // their lookups word their errors themselves.
  NodeId, EdgeId, StartNodeId, EndNodeId, StartNodeProp, EndNodeProp, EdgeType,
  Labels, HasLabel, NodeKeys, EdgeKeys, NodeProperties, EdgeProperties, NodeKeyValueStrings, EdgeKeyValueStrings,
};

using SqlResult = Result<std::string, QueryError>;

// The read form: variables by name in the segment's scope; properties by
// sub-select.
struct ReadResolver {
  // Borrowed, so the scope must outlive the resolver; graph_access_sql builds one for the length
  // of a single call.
  const ReadExprScope& scope;

  // `detail` is the key or label of the access, when it has one.
  static QueryError missing(Access access, std::string_view var, std::string_view detail) {
    const auto unknown = [&](std::string_view text) { return internal_error(msg::unknown_graph_variable(text, var)); };
    switch (access) {
      case Access::NodeId: return unknown("id(node): unknown node variable");
      case Access::EdgeId: return unknown("id(edge): unknown edge variable");
      case Access::StartNodeId: return unknown("startNode(edge).id: unknown edge variable");
      case Access::EndNodeId: return unknown("endNode(edge).id: unknown edge variable");
      // The endpoint property messages also name the key, so they use `detail`; the label of a
      // HasLabel access is not reported in this form.
      case Access::StartNodeProp: return internal_error(msg::unknown_edge_variable_for_key("startNode", detail, var));
      case Access::EndNodeProp: return internal_error(msg::unknown_edge_variable_for_key("endNode", detail, var));
      case Access::EdgeType: return unknown("type(edge): unknown edge variable");
      case Access::Labels: return unknown("labels() applied to non-node variable");
      case Access::HasLabel: return unknown("label predicate applied to non-node variable");
      case Access::NodeKeys: return unknown("keys(node) applied to unknown variable");
      case Access::EdgeKeys: return unknown("keys(edge) applied to unknown variable");
      case Access::NodeProperties: return unknown("properties(node) applied to unknown variable");
      case Access::EdgeProperties: return unknown("properties(edge) applied to unknown variable");
      case Access::NodeKeyValueStrings: return unknown("key/value strings(node) applied to unknown variable");
      case Access::EdgeKeyValueStrings: return unknown("key/value strings(edge) applied to unknown variable");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler point out an Access value that was added without a message.
    return unknown("graph access on unknown variable");
  }

  // Returns a finished id expression, whereas edge() below returns only an alias. The writer may
  // use a node result as it is but must add a column to an edge result.
  SqlResult node(const std::string& var, Access access, std::string_view detail = {}) const {
    auto n = scope_node_number(scope, var);
    if (!n) return Err(missing(access, var, detail));
    return node_ref_sql(scope, *n);
  }
  SqlResult edge(const std::string& var, Access access, std::string_view detail = {}) const {
    auto r = scope_rel_number(scope, var);
    if (!r) return Err(missing(access, var, detail));
    return edge_ref(*r);
  }
  SqlResult prop(VarKind kind, const std::string& var, const std::string& key) const {
    // The key is resolved inside the SQL from its literal name, so this form needs no property row
    // joined in advance.
    const std::string key_id = key_id_sql(sql_string_literal(key));
    // Node and relationship names are numbered separately, so the kind picks the list to search;
    // the same name is not tried in the other one.
    if (kind == VarKind::Node) {
      auto n = scope_node_number(scope, var);
      if (!n) return Err(internal_error(msg::unknown_graph_variable("node prop access on unknown variable", var)));
      return node_prop_value_sql(node_ref_sql(scope, *n), key_id);
    }
    auto r = scope_rel_number(scope, var);
    if (!r) return Err(internal_error(msg::unknown_graph_variable("edge prop access on unknown variable", var)));
    return edge_prop_value_sql(edge_ref(*r) + ".id", key_id);
  }
  // `what` is the head of the error text and is supplied by the caller, as path accesses have no
  // Access value to derive it from.
  Result<std::int64_t, QueryError> path(const std::string& var, std::string_view what) const {
    auto p = scope_path_id(scope, var);
    if (!p) return Err(internal_error(msg::unknown_graph_variable(what, var)));
    return *p;
  }
  // Paths read by id, row by row, as in the global form.
  PathSqlContext paths() const { return PathSqlContext{scope.paths, scope.varlen, scope.aliases, true}; }
  // Path length is written from the bindings and variable-length segments alone, so these are
  // offered separately from the full path context.
  std::span<const PathBinding> bindings() const { return scope.paths; }
  std::span<const VarLenSegment> varlen() const { return scope.varlen; }
};

// The global form: variables by id, checked against the ids the segment's
// SELECT joins; properties from the property rows joined for the filter.
struct GlobalResolver {
  const GlobalFilterContext& ctx;

  static QueryError missing(Access access, VarSlot var, std::string_view detail) {
    // Three spellings of the failed access for the message. For slot 3 they give NodeId(3),
    // HasLabel(3,Person) and Keys(node,3).
    const auto plain = [&](std::string_view name) { return fmt::format("{}({})", name, var); };
    const auto with_detail = [&](std::string_view name) { return fmt::format("{}({},{})", name, var, detail); };
    const auto kinded = [&](std::string_view name, std::string_view kind) {
      return fmt::format("{}({},{})", name, kind, var);
    };
    // Names the set in which the slot was not found. Endpoint accesses such as StartNodeId report
    // edge_ids, because they are resolved through the relationship and not through the endpoint
    // node.
    const auto node_set = [](const std::string& text) {
      return internal_error(msg::global_access_not_joined(text, "node_ids"));
    };
    const auto edge_set = [](const std::string& text) {
      return internal_error(msg::global_access_not_joined(text, "edge_ids"));
    };
    switch (access) {
      case Access::NodeId: return node_set(plain("NodeId"));
      case Access::EdgeId: return edge_set(plain("EdgeId"));
      case Access::StartNodeId: return edge_set(plain("StartNodeId"));
      case Access::EndNodeId: return edge_set(plain("EndNodeId"));
      case Access::StartNodeProp: return edge_set(with_detail("StartNodeProp"));
      case Access::EndNodeProp: return edge_set(with_detail("EndNodeProp"));
      case Access::EdgeType: return edge_set(plain("EdgeType"));
      case Access::Labels: return node_set(plain("Labels"));
      case Access::HasLabel: return node_set(with_detail("HasLabel"));
      case Access::NodeKeys: return node_set(kinded("Keys", "node"));
      case Access::EdgeKeys: return edge_set(kinded("Keys", "edge"));
      case Access::NodeProperties: return node_set(kinded("Properties", "node"));
      case Access::EdgeProperties: return edge_set(kinded("Properties", "edge"));
      case Access::NodeKeyValueStrings: return node_set(kinded("KeyValueStrings", "node"));
      case Access::EdgeKeyValueStrings: return edge_set(kinded("KeyValueStrings", "edge"));
    }
    return node_set(plain("GraphAccess"));
  }

  SqlResult node(VarSlot var, Access access, std::string_view detail = {}) const {
    // Without this test the SQL could refer to a node that the SELECT never joined, and the
    // failure would surface only when the database prepares the statement.
    if (!ctx.node_ids->contains(var)) return Err(missing(access, var, detail));
    return node_id_sql(*ctx.aliases, var);
  }
  SqlResult edge(VarSlot var, Access access, std::string_view detail = {}) const {
    if (!ctx.edge_ids->contains(var)) return Err(missing(access, var, detail));
    // A slot is already the number in the alias, so slot 4 becomes e4 with no name lookup.
    return edge_ref(var);
  }
  SqlResult prop(VarKind kind, VarSlot var, const std::string& key) const {
    // The last argument only heads the error message; the value comes from the join table of the
    // filter context.
    return global_prop_sql(kind, var, key, ctx, "global_ir_expr_sql");
  }
  // Cannot fail. It returns a Result and takes the unused text so that the shared writer can call
  // both resolvers in the same way.
  Result<std::int64_t, QueryError> path(VarSlot var, std::string_view) const { return var; }
  // The filter joins no property rows for path values: they read by id.
  PathSqlContext paths() const { return PathSqlContext{ctx.paths, ctx.varlen, ctx.aliases, true}; }
  std::span<const PathBinding> bindings() const { return ctx.paths; }
  std::span<const VarLenSegment> varlen() const { return ctx.varlen; }
};

// Unwraps a lookup or returns its error from the enclosing lambda, not from write_graph_access. It
// expands to several statements and declares names, so it needs a braced block, and the same name
// cannot be used twice in one scope. The bound name is a reference into the local result and is
// valid until that block ends.
#define NUXO_TRY_ACCESS(var, e)                                    \
  auto var##_result = (e);                                         \
  if (!var##_result) return Err(std::move(var##_result).error());  \
  const auto& var = *var##_result

// One writer for both forms: they differ only in how a variable is found.
template <class V, class Resolver>
SqlResult write_graph_access(const GraphRef<V>& access, const Resolver& r) {
  using G = GraphRef<V>;
  // std::visit needs one common return type, so each handler states SqlResult even where it
  // returns plain text.
  return std::visit(
      ql::Overloaded{
          [&](const typename G::NodeId& a) -> SqlResult { return r.node(a.var, Access::NodeId); },
          [&](const typename G::EdgeId& a) -> SqlResult {
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::EdgeId));
            return e + ".id";
          },
          [&](const typename G::StartNodeId& a) -> SqlResult {
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::StartNodeId));
            return e + ".from_node";
          },
          [&](const typename G::EndNodeId& a) -> SqlResult {
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::EndNodeId));
            return e + ".to_node";
          },
          [&](const typename G::StartNodeProp& a) -> SqlResult {
            // The key is passed along only for the error message. The endpoint's property is then
            // read through the edge id by a sub-select, so the endpoint node itself need not be
            // joined.
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::StartNodeProp, a.key));
            return endpoint_prop_sql("from_node", a.key, e + ".id");
          },
          [&](const typename G::EndNodeProp& a) -> SqlResult {
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::EndNodeProp, a.key));
            return endpoint_prop_sql("to_node", a.key, e + ".id");
          },
          [&](const typename G::EdgeType& a) -> SqlResult {
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::EdgeType));
            // The type name sits in a row of its own whose alias is the relationship alias
            // followed by t, so alias e2 gives e2t.type.
            return e + "t.type";
          },
          [&](const typename G::Prop& a) -> SqlResult { return r.prop(a.kind, a.var, a.key); },
          [&](const typename G::Labels& a) -> SqlResult {
            NUXO_TRY_ACCESS(n, r.node(a.var, Access::Labels));
            return labels_value_sql(n);
          },
          [&](const typename G::HasLabel& a) -> SqlResult {
            NUXO_TRY_ACCESS(n, r.node(a.var, Access::HasLabel, a.label));
            return has_label_value_sql(n, a.label);
          },
          [&](const typename G::Keys& a) -> SqlResult {
            // The kind selects both the lookup and the SQL builder. Node builders take the id
            // expression directly, while relationship builders need .id added to the alias;
            // Properties and KeyValueStrings below follow the same split.
            if (a.kind == VarKind::Node) {
              NUXO_TRY_ACCESS(n, r.node(a.var, Access::NodeKeys));
              return node_keys_json_sql(n);
            }
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::EdgeKeys));
            return edge_keys_json_sql(e + ".id");
          },
          [&](const typename G::Properties& a) -> SqlResult {
            if (a.kind == VarKind::Node) {
              NUXO_TRY_ACCESS(n, r.node(a.var, Access::NodeProperties));
              return json_value_sql(node_props_json_sql(n));
            }
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::EdgeProperties));
            return json_value_sql(edge_props_json_sql(e + ".id"));
          },
          [&](const typename G::KeyValueStrings& a) -> SqlResult {
            if (a.kind == VarKind::Node) {
              NUXO_TRY_ACCESS(n, r.node(a.var, Access::NodeKeyValueStrings));
              return json_value_sql(node_key_value_strings_json_sql(n));
            }
            NUXO_TRY_ACCESS(e, r.edge(a.var, Access::EdgeKeyValueStrings));
            return json_value_sql(edge_key_value_strings_json_sql(e + ".id"));
          },
          [&](const typename G::PathNodes& a) -> SqlResult {
            // Here p is a numeric path id and not SQL text; the path emitter turns it into SQL
            // with the resolver's path context.
            NUXO_TRY_ACCESS(p, r.path(a.var, "nodes(path): unknown path variable"));
            return path_nodes_sql(p, r.paths());
          },
          [&](const typename G::PathRels& a) -> SqlResult {
            NUXO_TRY_ACCESS(p, r.path(a.var, "relationships(path): unknown path variable"));
            return path_relationships_sql(p, r.paths());
          },
          [&](const typename G::PathLength& a) -> SqlResult {
            NUXO_TRY_ACCESS(p, r.path(a.var, "length(path): unknown path variable"));
            return path_length_sql(p, r.bindings(), r.varlen());
          },
      },
      access.node);
}

#undef NUXO_TRY_ACCESS

}  // namespace

Result<std::string, QueryError> global_prop_sql(VarKind kind, VarSlot var, std::string_view key,
                                                const GlobalFilterContext& ctx, std::string_view routine) {
  const bool node = kind == VarKind::Node;
  // The slot is tested before the join so that a variable the segment never joined is reported as
  // such, and not as a missing property row.
  if (!(node ? ctx.node_ids : ctx.edge_ids)->contains(var)) {
    return Err(internal_error(msg::global_prop_not_joined(routine, node, var, key)));
  }
  // Joins are looked up by a text key built from kind, slot and property name. The code that
  // registers a join must build it with the same functions, or the lookup fails even though the
  // row is joined.
  const std::string join = node ? node_prop_join_key(var, key) : edge_prop_join_key(var, key);
  auto it = ctx.joins->find(join);
  if (it == ctx.joins->end()) return Err(internal_error(msg::global_prop_join_missing(routine, join)));
  return it->second;
}

Result<std::string, QueryError> graph_access_sql(const GraphRefT& access, const ReadExprScope& scope) {
  // The temporary resolver holds only a reference, and the finished text keeps no tie to the
  // scope.
  return write_graph_access(access, ReadResolver{scope});
}

Result<std::string, QueryError> global_graph_access_sql(const GraphRef<VarSlot>& access,
                                                        const GlobalFilterContext& ctx) {
  return write_graph_access(access, GlobalResolver{ctx});
}

}  // namespace nuxo::core
