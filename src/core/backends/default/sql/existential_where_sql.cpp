/*
 * Turns the condition tree of a pattern's WHERE into one SQL condition. existential_where_pred_sql
 * walks the connectives and sends comparisons to comparison_sql and nested patterns to the pattern
 * predicate writer. Operands become property lookups, label tests or general expressions, and for
 * the last PatternNames answers each name the expression writer asks about. The scope is handed
 * down throughout: it maps pattern variables to the SQL of their ids, supplies dictionary ids and
 * holds the nesting depth. A name the scope does not bind is refused, and the first error ends the
 * translation.
 */
#include "core/backends/default/sql/existential_where_sql.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/list_builders.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/staged_names.h"
#include "core/engine/ir/cypher_text.h"
#include "core/engine/ir/operator_text.h"
#include "core/engine/refusal.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using F = IRFilterT;
using O = IROperandT;
using E = IRExprT;
using G = GraphRefT;
using Text = Result<std::string, QueryError>;

// Declares two variables in the current scope and may return from the enclosing function or
// lambda. It therefore cannot be the body of an if without braces, and a name can be used once per
// scope. Lambdas that use it state their return type, because the error and the string they return
// have different types.
#define NUXO_TRY_WHERE(var, e)                                    \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  std::string var = std::move(*var##_result)

// The text found is the SQL of the element's id, not of its value; callers build the value from
// it. `node` picks the map's kind for the message alone.
Text bound(const PatternAliases& aliases, std::string_view var, bool node) {
  auto it = aliases.find(var);
  if (it == aliases.end()) return Err(refuse(msg::exists_where_unknown_alias(node, var)));
  return it->second;
}

Text bound(const PatternWhereScope& scope, VarKind kind, std::string_view var) {
  // Nodes and relationships live in separate maps, so a relationship's name used where a node is
  // expected is refused just like an unknown one.
  const bool node = kind == VarKind::Node;
  return bound(node ? scope.nodes : scope.edges, var, node);
}

Text prop_sql(VarKind kind, const std::string& var, const std::string& key, const PatternWhereScope& scope) {
  NUXO_TRY_WHERE(id, bound(scope, kind, var));
  // The key's id comes from scope.ids, so this code stays the same whether that writes a
  // sub-select or takes the id from the emitter context.
  const std::string key_id = scope.ids.key_id(key);
  return kind == VarKind::Node ? node_prop_value_sql(id, key_id) : edge_prop_value_sql(id, key_id);
}

// A name the pattern does not bind: the enclosing query's values are not
// read here.
Text outer_value(std::string_view name) { return Err(refuse(msg::exists_where_unknown_alias(false, name))); }

// The WHERE's names as the expression writer reads them: the pattern's own
// nodes and relationships by the SQL of their ids.
class PatternNames final : public StagedNames {
 public:
  explicit PatternNames(const PatternWhereScope& scope) : scope_(scope) {}

  Text var(std::string_view name) const override { return outer_value(name); }
  // An internal error and not a refusal, unlike the outer names beside it: a slot is not something
  // the query's text can name, so reaching this means the tree was built wrongly.
  Text scalar_slot(VarSlot) const override { return Err(internal_error("a pattern's WHERE reads no slot")); }
  Text row_field(std::string_view alias, std::optional<std::string_view>) const override { return outer_value(alias); }

  Text graph(const GraphRefT& access) const override {
    // The visitor has no catch-all branch, so a new kind of graph access does not compile until it
    // is handled here.
    return std::visit(
        ql::Overloaded{
            [&](const G::NodeId& a) { return bound(scope_, VarKind::Node, a.var); },
            [&](const G::EdgeId& a) { return bound(scope_, VarKind::Edge, a.var); },
            [&](const G::StartNodeId& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, VarKind::Edge, a.var));
              // The id is placed inside a subquery that has its own alias e, so an id written with
              // a bare outer e would bind to the inner edge. A NULL id matches no edge and gives
              // NULL.
              return "(SELECT e.from_node FROM edge e WHERE e.id = (" + id + "))";
            },
            [&](const G::EndNodeId& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, VarKind::Edge, a.var));
              return "(SELECT e.to_node FROM edge e WHERE e.id = (" + id + "))";
            },
            [&](const G::StartNodeProp& a) { return endpoint_prop(a.var, a.key, "from_node"); },
            [&](const G::EndNodeProp& a) { return endpoint_prop(a.var, a.key, "to_node"); },
            [&](const G::EdgeType& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, VarKind::Edge, a.var));
              return edge_type_name_sql(id, scope_.ids.name_tables());
            },
            [&](const G::Prop& a) { return prop_sql(a.kind, a.var, a.key, scope_); },
            [&](const G::Labels& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, VarKind::Node, a.var));
              return labels_value_sql(id, scope_.ids.name_tables());
            },
            [&](const G::HasLabel& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, VarKind::Node, a.var));
              // The test for NULL comes first so that a missing node gives NULL and not false.
              // Otherwise the label's presence gives X'01' and its absence X'00', which keeps the
              // three outcomes apart when the expression is combined further.
              return "(CASE WHEN (" + id + ") IS NULL THEN NULL WHEN " + node_has_label_id_sql(id, scope_.ids.label_id(a.label)) +
                     " THEN X'01' ELSE X'00' END)";
            },
            [&](const G::Keys& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, a.kind, a.var));
              return a.kind == VarKind::Node ? node_keys_json_sql(id, scope_.ids.name_tables())
                                             : edge_keys_json_sql(id, scope_.ids.name_tables());
            },
            [&](const G::Properties& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, a.kind, a.var));
              const NameTables tables = scope_.ids.name_tables();
              // The properties SQL gives an empty object for a NULL id, since it then finds no
              // rows. null_unless_sql is wrapped around it so that a missing element has NULL
              // properties.
              return null_unless_sql(id, json_value_sql(a.kind == VarKind::Node ? node_props_json_sql(id, tables)
                                                                        : edge_props_json_sql(id, tables)));
            },
            [&](const G::KeyValueStrings& a) -> Text {
              NUXO_TRY_WHERE(id, bound(scope_, a.kind, a.var));
              // The parentheses keep the id whole where it is placed after an equals sign. As with
              // properties, the list alone would be empty for a NULL id, which is why the NULL
              // guard follows.
              const std::string parenthesized_id = "(" + id + ")";
              return null_unless_sql(id, json_value_sql(a.kind == VarKind::Node ? node_key_value_strings_json_sql(parenthesized_id)
                                                                        : edge_key_value_strings_json_sql(parenthesized_id)));
            },
            [&](const G::PathNodes& a) { return outer_value(a.var); },
            [&](const G::PathRels& a) { return outer_value(a.var); },
            [&](const G::PathLength& a) { return outer_value(a.var); },
        },
        access.node);
  }

  Text entity(StagedEntity kind, std::string_view var) const override {
    // Nodes and relationships are written as run-time references built from their ids. Path leaves
    // the switch and meets the same refusal as an outer name, because the scope binds no paths.
    switch (kind) {
      case StagedEntity::Node: {
        NUXO_TRY_WHERE(id, bound(scope_, VarKind::Node, var));
        return runtime_node_ref_sql(id);
      }
      case StagedEntity::Relationship: {
        NUXO_TRY_WHERE(id, bound(scope_, VarKind::Edge, var));
        return runtime_edge_ref_sql(id);
      }
      case StagedEntity::Path: break;
    }
    return outer_value(var);
  }

  Text correlated_id(VarKind kind, std::string_view alias) const override { return bound(scope_, kind, alias); }

 private:
  Text endpoint_prop(std::string_view var, std::string_view key, std::string_view column) const {
    NUXO_TRY_WHERE(id, bound(scope_, VarKind::Edge, var));
    // Goes from the edge to the endpoint in `column`, which is from_node or to_node, and on to
    // that node's property. The left join keeps the edge's row when the endpoint lacks the key, so
    // the result is NULL, as it is for an edge that is not found.
    return "(SELECT np.value FROM edge e LEFT JOIN node_property np ON np.node_id = e." + std::string(column) +
           " AND np.key_id = " + scope_.ids.key_id(key) + " WHERE e.id = (" + id + ") LIMIT 1)";
  }


  // Held by reference, so the scope must outlive this object; expr_sql meets this by using both
  // within one call.
  const PatternWhereScope& scope_;
};

Text expr_sql(const E& expr, const PatternWhereScope& scope) {
  // `ctx` keeps just a pointer to `names`, so `names` must stay alive until write_expr_sql
  // returns. The finished text is a string of its own and needs neither.
  const PatternNames names(scope);
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  ctx.staged = &names;
  return write_expr_sql(expr, ctx);
}

// The left side is built first for every operator, so its error is reported ahead of one on the
// right. The right side is built on demand through `rhs`, since the null and existence tests have
// none.
Text comparison_sql(const IRPredicateT& p, const PatternWhereScope& scope) {
  NUXO_TRY_WHERE(lhs, existential_where_operand_sql(p.lhs, scope));
  const auto rhs = [&]() -> Text {
    // Reached only by operators that need a right side, so a test such as IsNull without one
    // passes.
    if (!p.rhs) return Err(refuse(std::string(msg::kExistsWhereMissingRhs)));
    return existential_where_operand_sql(*p.rhs, scope);
  };
  const auto ordered = [&](std::string_view symbol) -> Text {
    NUXO_TRY_WHERE(r, rhs());
    return ordered_cmp_sql(lhs, symbol, r);
  };
  const auto text_test = [&](StringPredicate kind) -> Text {
    NUXO_TRY_WHERE(r, rhs());
    return string_predicate_sql(lhs, r, kind);
  };
  switch (p.op) {
    case PropOp::Eq: {
      NUXO_TRY_WHERE(r, rhs());
      return eq_sql(lhs, r);
    }
    case PropOp::Ne: {
      NUXO_TRY_WHERE(r, rhs());
      return ne_sql(lhs, r);
    }
    case PropOp::Lt: return ordered("<");
    case PropOp::Lte: return ordered("<=");
    case PropOp::Gt: return ordered(">");
    case PropOp::Gte: return ordered(">=");
    case PropOp::In: {
      NUXO_TRY_WHERE(r, rhs());
      return in_list_sql(lhs, r);
    }
    case PropOp::StartsWith: return text_test(StringPredicate::StartsWith);
    case PropOp::EndsWith: return text_test(StringPredicate::EndsWith);
    case PropOp::Contains: return text_test(StringPredicate::Contains);
    case PropOp::IsNotNull:
    // Property existence and a test for non-null share one form, as an absent property reads as
    // NULL. IS NOT NULL yields true or false even for a NULL operand, so this test, unlike the
    // comparisons, does not pass NULL on.
    case PropOp::Exists: return "((" + lhs + ") IS NOT NULL)";
    case PropOp::IsNull:
    case PropOp::NotExists: return "((" + lhs + ") IS NULL)";
  }
  // Every listed operator returns inside the switch; this catches a value outside the enumeration.
  return Err(internal_error("existential_where_pred_sql: unknown operator"));
}

// A pattern predicate inside the WHERE: its elements correlate with this
// pattern's variables and the enclosing query's.
Text nested_pattern_sql(const IRExistsPatternT& pattern, const PatternWhereScope& scope) {
  // An unbound name becomes nullopt and its refusal is dropped, which leaves it to
  // pattern_predicate_sql to decide what an unresolved correlation means.
  const CorrelationResolver<VarName> correlate =
      [&](const IRPatternCorrelationT& c) -> std::optional<std::string> {
    auto id = bound(scope, c.kind, c.var);
    if (!id) return std::nullopt;
    return std::move(*id);
  };
  // The nested pattern is told that it sits one level deeper, so a pattern at depth 0 passes 1,
  // and it shares this scope's source of dictionary ids.
  return pattern_predicate_sql(pattern, PatternSqlForm::Exists, correlate, scope.ids, {}, scope.depth + 1);
}

}  // namespace

// These three need no emitter context: each id is written as a sub-select that finds the name
// within the statement itself.
std::string SubselectDictIds::label_id(std::string_view label) const { return label_id_subselect_sql(label); }
std::string SubselectDictIds::edge_type_id(std::string_view type) const { return edge_type_id_subselect_sql(type); }
std::string SubselectDictIds::key_id(std::string_view key) const { return key_id_subselect_sql(key); }

// The counterpart that goes through the emitter context ctx_. Code that uses scope.ids calls both
// forms the same way.
std::string CachedDictIds::label_id(std::string_view label) const { return label_id_const_sql(ctx_, label); }
std::string CachedDictIds::edge_type_id(std::string_view type) const { return edge_type_id_const_sql(ctx_, type); }
std::string CachedDictIds::key_id(std::string_view key) const { return key_id_const_sql(ctx_, key); }

Result<std::string, QueryError> existential_where_pred_sql(const IRFilterT& tree, const PatternWhereScope& scope) {
  // The tree is as deep as the query's condition is nested, so each level passes through the
  // recursion guard and does not rely on the stack being large enough.
  return ql::guarded_recursion([&]() -> Text {
    const auto connective = [&](const std::vector<F>& children, std::string_view sep) -> Text {
      std::vector<std::string> parts;
      for (const F& child : children) {
        NUXO_TRY_WHERE(part, existential_where_pred_sql(child, scope));
        parts.push_back(std::move(part));
      }
      // AND and OR are associative, so the join may group the parts as it likes without changing
      // the result. The outer parentheses are essential: without them, "a OR b" placed beside "AND
      // c" would read as a OR (b AND c).
      return parenthesized(join_associative_sql(parts, sep));
    };
    return std::visit(
        ql::Overloaded{
            [&](const F::Pred& p) -> Text { return comparison_sql(p.predicate, scope); },
            [&](const F::ExistsPattern& p) -> Text { return nested_pattern_sql(p.pattern, scope); },
            [](const F::ExistsSubquery&) -> Text { return Err(refuse(std::string(msg::kExistsWhereNested))); },
            [&](const F::And& a) { return connective(a.children, " AND "); },
            [&](const F::Or& o) { return connective(o.children, " OR "); },
            [&](const F::Not& n) -> Text {
              NUXO_TRY_WHERE(child, existential_where_pred_sql(*n.child, scope));
              // The parentheses make NOT cover the whole child. A child that is NULL stays NULL
              // under NOT, so an unknown comparison does not become a match when negated.
              return "NOT (" + child + ")";
            },
        },
        tree.node);
  });
}

Result<std::string, QueryError> existential_where_operand_sql(const IROperandT& operand,
                                                              const PatternWhereScope& scope) {
  // A constant is wrapped as an expression so that one writer produces literals wherever they
  // occur. Row fields and bound columns belong to the enclosing query and are refused.
  return std::visit(
      ql::Overloaded{
          [&](const O::Prop& p) -> Text { return prop_sql(p.kind, p.var, p.key, scope); },
          // A boolean value, as the true it is compared with.
          [&](const O::Label& l) -> Text {
            NUXO_TRY_WHERE(id, bound(scope.nodes, l.var, true));
            // The label test is an SQL integer, so it is converted to a run-time value before
            // comparison_sql sets it against the other side.
            return bool_int_to_value_sql(node_has_label_id_sql(id, scope.ids.label_id(l.label)));
          },
          [&](const O::Const& c) -> Text { return expr_sql(E(E::Const{c.value}), scope); },
          [&](const O::Expr& e) -> Text { return existential_where_expr_sql(e.expr, scope); },
          [&](const O::RowField& f) -> Text { return outer_value(f.alias); },
          [&](const O::BindCol& b) -> Text { return outer_value(b.column); },
      },
      operand.node);
}

Result<std::string, QueryError> existential_where_expr_sql(const IRExprT& expr, const PatternWhereScope& scope) {
  // Gives callers outside this unit the same name resolution that the operands of a comparison
  // use.
  return expr_sql(expr, scope);
}

}  // namespace nuxo::core
