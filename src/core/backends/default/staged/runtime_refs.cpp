/*
 * Builds SQL text that recognises a tagged blob by its first byte and swaps it for a full node,
 * relationship or path value, and answers questions about expression trees without running
 * anything. Two walks serve the questions: any_node visits the whole tree, while any_along_values
 * follows just the operands whose value can become the result. The path indexes collected from a
 * segment fix which side tables a path reference can be resolved against. Nothing is kept between
 * calls.
 */
#include "core/backends/default/staged/runtime_refs.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/bind_refs.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/engine/ir/expr_children.h"

namespace nuxo::core {

namespace {

// Whether any node of the tree satisfies `test` (iterative: trees may be as
// deep as the query).
template <class V, class Test>
bool any_node(const IRExpr<V>& root, Test test) {
  // The stack holds pointers into the caller's tree. Children come off in reverse order, so a test
  // must not depend on the visiting order.
  std::vector<const IRExpr<V>*> stack{&root};
  while (!stack.empty()) {
    const IRExpr<V>* e = stack.back();
    stack.pop_back();
    if (test(*e)) return true;
    for_each_child(*e, [&](const IRExpr<V>& child) { stack.push_back(&child); });
  }
  return false;
}

}  // namespace

// The value is pasted in twice, so it should be cheap to repeat. Two hex digits are forced because
// a blob literal needs an even number of them: tag 0x80 gives X'80', and 1 would give X'01'.
std::string blob_tag_test_sql(std::string_view value, std::uint8_t tag) {
  return fmt::format("typeof(({0})) = 'blob' AND substr(({0}), 1, 1) = X'{1:02X}'", value, tag);
}

void collect_runtime_path_refs(const IRExprIdT& expr, std::set<VarSlot>& out) {
  (void)any_node(expr, [&](const IRExprIdT& e) {
    // The test collects and then answers false on purpose: a true would end the walk at the first
    // reference and leave later ones out.
    if (const auto* ref = std::get_if<IRExprIdT::RuntimePathRef>(&e.node)) out.insert(ref->var);
    return false;
  });
}

// These indexes become the WHEN arms in materialize_runtime_ref_sql, so a reference whose index is
// missing here turns into NULL there. The set drops duplicates and keeps the arms in ascending
// order.
std::set<VarSlot> covered_path_indexes(const HybridSegment& segment) {
  std::set<VarSlot> out;
  for (const PathBinding& binding : segment.path_bindings) out.insert(binding.path);
  for (const UnwindSource& source : segment.unwind_sources) collect_runtime_path_refs(source.expr, out);
  return out;
}

std::string materialize_runtime_ref_sql(const HybridSegment& segment, std::string_view value,
                                        std::string_view fallback_row) {
  const std::string s = parenthesized(value);
  // Position 2 skips the tag byte. A blob of X'80' followed by the characters 42 gives the text
  // '42' here and the id 42 below.
  const std::string t = "CAST(substr((" + s + "), 2) AS TEXT)";
  const std::string id = "CAST((" + t + ") AS INTEGER)";
  // With no covered path the path arm stays NULL, so a path reference yields NULL rather than the
  // raw blob.
  std::string path = "NULL";
  const std::set<VarSlot> covered = covered_path_indexes(segment);
  if (!covered.empty()) {
    // The text '3:17' splits at the colon into path index 3 and row 17. The text '3' has no colon,
    // so instr gives 0, the whole text is the index and the row comes from fallback_row.
    const std::string pidx = fmt::format(
        "CAST((CASE WHEN instr(({0}), ':') > 0 THEN substr(({0}), 1, instr(({0}), ':') - 1) ELSE ({0}) END) AS "
        "INTEGER)",
        t);
    const std::string prn = fmt::format(
        "CAST((CASE WHEN instr(({0}), ':') > 0 THEN substr(({0}), instr(({0}), ':') + 1) ELSE ({1}) END) AS INTEGER)",
        t, fallback_row);
    path = "(CASE (" + pidx + ")";
    for (VarSlot i : covered) {
      path += fmt::format(" WHEN {} THEN {}", i, side_table_path_value_sql(path_table_name_sql(i), prn));
    }
    path += " ELSE NULL END)";
  }
  const std::string indent(12, ' ');
  // The value itself is the ELSE, so numbers, texts, NULL and blobs with other tags come out as
  // they went in.
  return "(CASE\n" + indent + "WHEN " + blob_tag_test_sql(s, NODE_REF_BLOB_TAG) + " THEN " + node_value_sql(id) +
         "\n" + indent + "WHEN " + blob_tag_test_sql(s, RELATIONSHIP_REF_BLOB_TAG) + " THEN " +
         relationship_value_sql(id) + "\n" + indent + "WHEN " + blob_tag_test_sql(s, PATH_REF_BLOB_TAG) + " THEN " +
         path + "\n" + indent + "ELSE " + s + "\n" + std::string(11, ' ') + "END)";
}

std::string fresh_entities_sql(std::string_view value) {
  // The CASE below mentions the operand many times, so its text is written over v[0], as handed in
  // by bind_operands_once, and not over the value directly.
  return bind_operands_once({parenthesized(value)}, [](const std::vector<std::string>& v) {
    const std::string& s = v[0];
    const std::string json = "CAST(substr(" + s + ", 2) AS TEXT)";
    const std::string id = "json_extract(" + json + ", " + sql_string_literal("$.identity") + ")";
    const std::string marker = sql_string_literal(std::string("$.\"").append(TYPE_MARKER_KEY).append("\""));
    const std::string node_exists = "EXISTS (SELECT 1 FROM node WHERE node.id = ";
    // The entity objects inside a list or map, numbered, each set again in
    // turn over the value.
    const std::string element =
        "(CASE __fe_e.kind WHEN 'node' THEN (CASE WHEN " + node_exists + "__fe_e.id) THEN " +
        entity_value_sql(VarKind::Node, "__fe_e.id") + " END) ELSE " + entity_value_sql(VarKind::Edge, "__fe_e.id") +
        " END)";
    // Replaces nested entities one step at a time: row 0 of __fe_f holds the JSON as it was, and
    // row i holds it after the first i entities were set again. With two entities the rows are 0,
    // 1 and 2, and the descending sort takes row 2; with none it takes row 0. COALESCE keeps the
    // old object where the entity is gone, since a NULL element would otherwise erase it. The
    // first byte of the value is put back in front, so the kind of container is unchanged.
    const std::string nested = fill_template(
        "(WITH RECURSIVE\n"
        "  __fe_e(i, path, id, kind, value) AS (\n"
        "    SELECT row_number() OVER (ORDER BY t.id), t.fullkey, json_extract(t.value, {identity}),\n"
        "           json_extract(t.value, {marker}), t.value\n"
        "    FROM json_tree({json}) t\n"
        "    WHERE t.type = 'object' AND json_extract(t.value, {marker}) IN ('node', 'relationship')\n"
        "  ),\n"
        "  __fe_f(i, j) AS (\n"
        "    SELECT 0, {json}\n"
        "    UNION ALL\n"
        "    SELECT __fe_f.i + 1, json_set(__fe_f.j, __fe_e.path, json(COALESCE({element}, __fe_e.value)))\n"
        "    FROM __fe_f JOIN __fe_e ON __fe_e.i = __fe_f.i + 1\n"
        "  )\n"
        " SELECT CAST(substr({v}, 1, 1) || CAST(__fe_f.j AS BLOB) AS BLOB) FROM __fe_f ORDER BY __fe_f.i DESC LIMIT 1)",
        {{"identity", sql_string_literal("$.identity")},
         {"marker", marker},
         {"json", json},
         {"element", element},
         {"v", s}});
    const std::string indent(12, ' ');
    // A whole node is tested for existence before it is read, while a missing relationship is
    // caught by COALESCE. For containers, the byte search for the marker key avoids the recursive
    // query when no entity can be inside. The marker is cast to a blob because instr compares
    // bytes only when both sides are blobs.
    return "(CASE\n" + indent + "WHEN " + blob_tag_test_sql(s, NODE_JSON_BLOB_TAG) + " THEN (CASE WHEN " +
           node_exists + id + ") THEN " + node_value_sql(id) + " ELSE " + s + " END)\n" + indent + "WHEN " +
           blob_tag_test_sql(s, RELATIONSHIP_JSON_BLOB_TAG) + " THEN COALESCE(" + relationship_value_sql(id) + ", " +
           s + ")\n" + indent + "WHEN (" + blob_tag_test_sql(s, JSON_VALUE_BLOB_TAG) + " OR " +
           blob_tag_test_sql(s, MAP_JSON_BLOB_TAG) + " OR " + blob_tag_test_sql(s, PATH_JSON_BLOB_TAG) + ") AND instr(" + s + ", CAST(" +
           sql_string_literal(TYPE_MARKER_KEY) + " AS BLOB)) > 0 THEN " + nested + "\n" + indent + "ELSE " + s +
           "\n" + std::string(11, ' ') + "END)";
  });
}

namespace {

// Whether `step` holds for a node of `expr` reached through the operands a
// value passes on: step(node, operands) answers for the node and pushes the
// operands to visit next.
template <class Step>
bool any_along_values(const IRExprT& expr, Step step) {
  std::vector<const IRExprT*> operands{&expr};
  while (!operands.empty()) {
    // The reference is to the tree node, not to the stack slot, so it stays valid after the pop
    // and while step pushes more operands.
    const IRExprT& e = *operands.back();
    operands.pop_back();
    if (std::visit([&](const auto& node) -> bool { return step(node, operands); }, e.node)) return true;
  }
  return false;
}

// Pushes the branches a CASE or a coalescing yields its value from; false
// for any other node.
template <class T>
bool push_value_branches(const T& node, std::vector<const IRExprT*>& operands) {
  using E = IRExprT;
  if constexpr (std::is_same_v<T, E::IfNull>) {
    operands.push_back(&*node.value);
    operands.push_back(&*node.fallback);
    return true;
  } else if constexpr (std::is_same_v<T, E::Case>) {
    // Only the results of the arms are followed. In CASE WHEN n IS NULL THEN 1 ELSE 2 END the
    // variable n decides the branch but cannot be the value, so it is not pushed.
    for (const auto& arm : node.arms) operands.push_back(&arm.second);
    operands.push_back(&*node.else_);
    return true;
  } else {
    return false;
  }
}

}  // namespace

bool expr_may_yield_runtime_ref(const IRExprT& expr) {
  using E = IRExprT;
  return any_along_values(expr, [](const auto& node, std::vector<const E*>& operands) -> bool {
    using T = std::decay_t<decltype(node)>;
    if constexpr (std::is_same_v<T, E::Var> || std::is_same_v<T, E::RowField> ||
                  std::is_same_v<T, E::RuntimeNodeRef> || std::is_same_v<T, E::RuntimeEdgeRef> ||
                  std::is_same_v<T, E::RuntimePathRef> || std::is_same_v<T, E::ListAccess> ||
                  std::is_same_v<T, E::DynamicPropertyAccess> || std::is_same_v<T, E::DynamicPropertyAccessExpr> ||
                  std::is_same_v<T, E::Head> || std::is_same_v<T, E::Last>) {
      return true;
    } else if constexpr (std::is_same_v<T, E::Binary>) {
      // Both sides of an arithmetic operator are followed, so a sum with a variable in it answers
      // true. A comparison pushes nothing and answers false.
      if (is_arithmetic(node.op)) {
        operands.push_back(&*node.lhs);
        operands.push_back(&*node.rhs);
      }
      return false;
    } else if constexpr (std::is_same_v<T, E::Negate>) {
      operands.push_back(&*node.operand);
      return false;
    } else {
      // The returned flag does not matter here: a kind that pushes nothing just ends its branch as
      // false. A list literal holding a variable therefore answers false, unlike in
      // expr_may_hold_entity.
      push_value_branches(node, operands);
      return false;
    }
  });
}

bool expr_may_hold_entity(const IRExprT& expr) {
  using E = IRExprT;
  return any_along_values(expr, [](const auto& node, std::vector<const E*>& operands) -> bool {
    using T = std::decay_t<decltype(node)>;
    if (push_value_branches(node, operands)) return false;
    if constexpr (std::is_same_v<T, E::Binary>) {
      // + joins lists; every other operator yields a number, a text, a
      // temporal value or a boolean.
      if (node.op == IRBinOp::Add || node.op == IRBinOp::Concat) {
        // For [n] + [1] both lists are pushed, then their items; the variable n is not among the
        // excluded kinds below, so the answer is true.
        operands.push_back(&*node.lhs);
        operands.push_back(&*node.rhs);
      }
      return false;
    } else if constexpr (std::is_same_v<T, E::List>) {
      for (const E& item : node.items) operands.push_back(&item);
      return false;
    } else if constexpr (std::is_same_v<T, E::Map>) {
      for (const auto& entry : node.entries) operands.push_back(&entry.second);
      return false;
    } else if constexpr (std::is_same_v<T, E::Graph>) {
      // Of the graph references, only the nodes and relationships of a path count as entities; the
      // others, such as a property, answer false.
      return std::holds_alternative<GraphRefT::PathNodes>(node.ref.node) ||
             std::holds_alternative<GraphRefT::PathRels>(node.ref.node);
    } else {
      // The list names the kinds that cannot be an entity, so a kind added to IRExprT later
      // answers true until it is listed. That is the cautious side: a wrong false would hide an
      // entity.
      return !(std::is_same_v<T, E::IfNull> || std::is_same_v<T, E::Case> || std::is_same_v<T, E::Const> ||
               std::is_same_v<T, E::PropertyConst> || std::is_same_v<T, E::RuntimeNan> ||
               std::is_same_v<T, E::TemporalConstructor> || std::is_same_v<T, E::IsNull> ||
               std::is_same_v<T, E::IsNotNull> || std::is_same_v<T, E::Range> || std::is_same_v<T, E::Size> ||
               std::is_same_v<T, E::PathLength> ||
               std::is_same_v<T, E::PatternCount> || std::is_same_v<T, E::Ceil> || std::is_same_v<T, E::Round> ||
               std::is_same_v<T, E::ToInteger> || std::is_same_v<T, E::ToFloat> ||
               std::is_same_v<T, E::ToBoolean> || std::is_same_v<T, E::ToString> || std::is_same_v<T, E::Lower> ||
               std::is_same_v<T, E::Trim> || std::is_same_v<T, E::Labels> || std::is_same_v<T, E::Keys> ||
               std::is_same_v<T, E::Type> || std::is_same_v<T, E::Rand> || std::is_same_v<T, E::Abs> ||
               std::is_same_v<T, E::Sqrt> || std::is_same_v<T, E::VectorSimilarityCosine> ||
               std::is_same_v<T, E::All> || std::is_same_v<T, E::Any> || std::is_same_v<T, E::Single> ||
               std::is_same_v<T, E::Split> || std::is_same_v<T, E::Substring> || std::is_same_v<T, E::Negate> ||
               std::is_same_v<T, E::EntityId>);
    }
  });
}

bool return_scalar_may_yield_runtime_ref(const Stage3Schema& schema, const HybridSegment& segment,
                                         const IRExprT& expr) {
  if (const auto* var = std::get_if<IRExprT::Var>(&expr.node)) {
    const bool graph_var = std::find(segment.node_vars.begin(), segment.node_vars.end(), var->name) !=
                               segment.node_vars.end() ||
                           std::find(segment.rel_vars.begin(), segment.rel_vars.end(), var->name) !=
                               segment.rel_vars.end();
    // Both conditions are needed. A variable with a column that is not a node or relationship
    // variable of the segment may carry any value, so it falls through to the general test, which
    // answers true for variables.
    if (schema.find(var->name) != nullptr && graph_var) return false;
  }
  return expr_may_yield_runtime_ref(expr);
}

bool projection_expr_has_runtime_path_ref(const IRExprT& expr) {
  // Searches the whole tree, so a reference in a CASE condition counts too, even though it cannot
  // become the value.
  return any_node(expr, [](const IRExprT& e) { return std::holds_alternative<IRExprT::RuntimePathRef>(e.node); });
}

std::optional<std::string> path_var_value_sql(const Stage3Schema& schema, const HybridSegment& segment,
                                              std::string_view name) {
  auto it = segment.path_vars.find(name);
  if (it == segment.path_vars.end()) return std::nullopt;
  if (auto m = materialized_path(schema, it->second)) return staged_path_value_sql(*m);
  // The side table is read at the row number of the current binds row, so the SQL is valid only
  // where that row has the alias b.
  return side_table_path_value_sql(path_table_name_sql(it->second), "b.\"__rn\"");
}

}  // namespace nuxo::core
