#include "core/backends/default/sql/existential_where_sql.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/list_builders.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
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

#define NUXO_TRY_WHERE(var, e)                                    \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  std::string var = std::move(*var##_result)

Text bound(const PatternAliases& aliases, std::string_view var, bool node) {
  auto it = aliases.find(var);
  if (it == aliases.end()) return Err(refuse(msg::exists_where_unknown_alias(node, var)));
  return it->second;
}

Text prop_sql(VarKind kind, const std::string& var, const std::string& key, const PatternWhereScope& scope) {
  const bool node = kind == VarKind::Node;
  NUXO_TRY_WHERE(id, bound(node ? scope.nodes : scope.edges, var, node));
  const std::string key_id = scope.ids.key_id(key);
  return node ? node_prop_value_sql(id, key_id) : edge_prop_value_sql(id, key_id);
}

// A one-argument function of the pattern WHERE: its operand and its SQL form.
struct ExistsWhereFunction {
  const E* operand;
  std::string (*sql)(std::string_view);
};

std::optional<ExistsWhereFunction> unary_function_sql(const E& expr) {
  return std::visit(
      ql::Overloaded{
          [](const E::Size& f) -> std::optional<ExistsWhereFunction> { return {{&*f.operand, size_fn_sql}}; },
          [](const E::Trim& f) -> std::optional<ExistsWhereFunction> { return {{&*f.operand, trim_sql}}; },
          [](const E::Lower& f) -> std::optional<ExistsWhereFunction> { return {{&*f.operand, lower_sql}}; },
          [](const E::Reverse& f) -> std::optional<ExistsWhereFunction> { return {{&*f.operand, reverse_fn_sql}}; },
          [](const E::ToFloat& f) -> std::optional<ExistsWhereFunction> { return {{&*f.operand, to_float_sql}}; },
          [](const E::ToInteger& f) -> std::optional<ExistsWhereFunction> {
            return {{&*f.operand, to_integer_sql}};
          },
          [](const E::ToBoolean& f) -> std::optional<ExistsWhereFunction> {
            return {{&*f.operand, to_boolean_sql}};
          },
          [](const E::ToString& f) -> std::optional<ExistsWhereFunction> { return {{&*f.operand, to_string_sql}}; },
          [](const E::Negate& f) -> std::optional<ExistsWhereFunction> { return {{&*f.operand, negate_sql}}; },
          [](const auto&) -> std::optional<ExistsWhereFunction> { return std::nullopt; },
      },
      expr.node);
}

Text ordered(const std::string& a, std::string_view op, const std::string& b) { return ordered_cmp_sql(a, op, b); }

// Comparison and membership results inside an expression are boolean values,
// so that they compare and combine like any other boolean.
Text binary_sql(const E::Binary& b, const std::string& x, const std::string& y) {
  const auto as_bool = [](Text condition) -> Text {
    if (!condition) return condition;
    return bool_int_to_value_sql(*condition);
  };
  switch (b.op) {
    case IRBinOp::Add: return plus_sql(x, y);
    case IRBinOp::Sub: return sub_sql(x, y);
    case IRBinOp::Mul: return mul_sql(x, y);
    case IRBinOp::Div: return div_sql(x, y);
    case IRBinOp::Mod: return mod_sql(x, y);
    case IRBinOp::Pow: return pow_sql(x, y);
    case IRBinOp::Concat: return "((" + x + ") || (" + y + "))";
    case IRBinOp::Eq: return as_bool(eq_sql(x, y));
    case IRBinOp::Ne: return as_bool(ne_sql(x, y));
    case IRBinOp::Lt: return as_bool(ordered(x, "<", y));
    case IRBinOp::Lte: return as_bool(ordered(x, "<=", y));
    case IRBinOp::Gt: return as_bool(ordered(x, ">", y));
    case IRBinOp::Gte: return as_bool(ordered(x, ">=", y));
    case IRBinOp::In: return as_bool(in_list_sql(x, y));
    case IRBinOp::StartsWith: return as_bool(string_predicate_sql(x, y, StringPredicate::StartsWith));
    case IRBinOp::EndsWith: return as_bool(string_predicate_sql(x, y, StringPredicate::EndsWith));
    case IRBinOp::Contains: return as_bool(string_predicate_sql(x, y, StringPredicate::Contains));
    case IRBinOp::And: return "nuxo_cypher_bool_and(" + x + ", " + y + ")";
    case IRBinOp::Or: return "nuxo_cypher_bool_or(" + x + ", " + y + ")";
    case IRBinOp::Xor: return "nuxo_cypher_bool_xor(" + x + ", " + y + ")";
  }
  return Err(internal_error("existential_where_expr_sql: unknown operator"));
}

Text comparison_sql(const IRPredicateT& p, const PatternWhereScope& scope) {
  NUXO_TRY_WHERE(lhs, existential_where_operand_sql(p.lhs, scope));
  const auto rhs = [&]() -> Text {
    if (!p.rhs) return Err(refuse(std::string(msg::kExistsWhereMissingRhs)));
    return existential_where_operand_sql(*p.rhs, scope);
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
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte: {
      NUXO_TRY_WHERE(r, rhs());
      const std::string_view symbol = p.op == PropOp::Lt    ? "<"
                                      : p.op == PropOp::Lte ? "<="
                                      : p.op == PropOp::Gt  ? ">"
                                                            : ">=";
      return ordered(lhs, symbol, r);
    }
    case PropOp::IsNotNull:
    case PropOp::Exists: return "((" + lhs + ") IS NOT NULL)";
    case PropOp::IsNull:
    case PropOp::NotExists: return "((" + lhs + ") IS NULL)";
    case PropOp::In:
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: break;
  }
  return Err(refuse(msg::exists_where_unsupported("predicate", cypher_operator_text(p.op))));
}

}  // namespace

std::string SubselectDictIds::label_id(std::string_view label) const { return label_id_subselect_sql(label); }
std::string SubselectDictIds::edge_type_id(std::string_view type) const { return edge_type_id_subselect_sql(type); }
std::string SubselectDictIds::key_id(std::string_view key) const { return key_id_subselect_sql(key); }

std::string CachedDictIds::label_id(std::string_view label) const { return label_id_const_sql(ctx_, label); }
std::string CachedDictIds::edge_type_id(std::string_view type) const { return edge_type_id_const_sql(ctx_, type); }
std::string CachedDictIds::key_id(std::string_view key) const { return key_id_const_sql(ctx_, key); }

Result<std::string, QueryError> existential_where_pred_sql(const IRFilterT& tree, const PatternWhereScope& scope) {
  return ql::guarded_recursion([&]() -> Text {
    const auto connective = [&](const std::vector<F>& children, std::string_view sep) -> Text {
      std::vector<std::string> parts;
      for (const F& child : children) {
        NUXO_TRY_WHERE(part, existential_where_pred_sql(child, scope));
        parts.push_back(std::move(part));
      }
      return parenthesized(join_sql(parts, sep));
    };
    return std::visit(
        ql::Overloaded{
            [&](const F::Pred& p) -> Text { return comparison_sql(p.predicate, scope); },
            [](const F::ExistsPattern&) -> Text { return Err(refuse(std::string(msg::kExistsWhereNested))); },
            [](const F::ExistsSubquery&) -> Text { return Err(refuse(std::string(msg::kExistsWhereNested))); },
            [&](const F::And& a) { return connective(a.children, " AND "); },
            [&](const F::Or& o) { return connective(o.children, " OR "); },
            [&](const F::Not& n) -> Text {
              NUXO_TRY_WHERE(child, existential_where_pred_sql(*n.child, scope));
              return "NOT (" + child + ")";
            },
        },
        tree.node);
  });
}

Result<std::string, QueryError> existential_where_operand_sql(const IROperandT& operand,
                                                              const PatternWhereScope& scope) {
  return std::visit(
      ql::Overloaded{
          [&](const O::Prop& p) -> Text { return prop_sql(p.kind, p.var, p.key, scope); },
          // A boolean value, as the true it is compared with.
          [&](const O::Label& l) -> Text {
            NUXO_TRY_WHERE(id, bound(scope.nodes, l.var, true));
            return bool_int_to_value_sql(
                "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = "
                "n_lbl.label_group_id WHERE n_lbl.id = (" +
                id + ") AND lgm.type_id = " + scope.ids.label_id(l.label) + ")");
          },
          [](const O::Const& c) -> Text { return exists_where_literal_sql(c.value); },
          [&](const O::Expr& e) -> Text { return existential_where_expr_sql(e.expr, scope); },
          [&](const O::RowField&) -> Text {
            return Err(refuse(msg::exists_where_unsupported("access", ir_cypher_text(operand))));
          },
          [&](const O::BindCol&) -> Text {
            return Err(refuse(msg::exists_where_unsupported("access", ir_cypher_text(operand))));
          },
      },
      operand.node);
}

Result<std::string, QueryError> existential_where_expr_sql(const IRExprT& expr, const PatternWhereScope& scope) {
  return ql::guarded_recursion([&]() -> Text {
    const auto unsupported = [&]() -> Text {
      return Err(refuse(msg::exists_where_unsupported("expression", ir_cypher_text(expr))));
    };
    if (const auto* c = std::get_if<E::Const>(&expr.node)) return exists_where_literal_sql(c->value);
    if (const auto* g = std::get_if<E::Graph>(&expr.node)) {
      if (const auto* a = std::get_if<G::NodeId>(&g->ref.node)) return bound(scope.nodes, a->var, true);
      if (const auto* a = std::get_if<G::EdgeId>(&g->ref.node)) return bound(scope.edges, a->var, false);
      if (const auto* a = std::get_if<G::EdgeType>(&g->ref.node)) {
        NUXO_TRY_WHERE(id, bound(scope.edges, a->var, false));
        return "(SELECT et.type FROM edge e JOIN edge_type et ON et.id = e.type_id WHERE e.id = (" + id +
               ") LIMIT 1)";
      }
      if (const auto* a = std::get_if<G::Prop>(&g->ref.node)) return prop_sql(a->kind, a->var, a->key, scope);
      return unsupported();
    }
    if (const auto* b = std::get_if<E::Binary>(&expr.node)) {
      NUXO_TRY_WHERE(x, existential_where_expr_sql(*b->lhs, scope));
      NUXO_TRY_WHERE(y, existential_where_expr_sql(*b->rhs, scope));
      return binary_sql(*b, x, y);
    }
    if (const auto* n = std::get_if<E::IsNull>(&expr.node)) {
      NUXO_TRY_WHERE(x, existential_where_expr_sql(*n->operand, scope));
      return bool_int_to_value_sql("(" + x + ") IS NULL");
    }
    if (const auto* n = std::get_if<E::IsNotNull>(&expr.node)) {
      NUXO_TRY_WHERE(x, existential_where_expr_sql(*n->operand, scope));
      return bool_int_to_value_sql("(" + x + ") IS NOT NULL");
    }
    if (const auto fn = unary_function_sql(expr)) {
      NUXO_TRY_WHERE(x, existential_where_expr_sql(*fn->operand, scope));
      return fn->sql(x);
    }
    if (const auto* n = std::get_if<E::IfNull>(&expr.node)) {
      NUXO_TRY_WHERE(x, existential_where_expr_sql(*n->value, scope));
      NUXO_TRY_WHERE(y, existential_where_expr_sql(*n->fallback, scope));
      return "COALESCE(" + x + ", " + y + ")";
    }
    if (const auto* c = std::get_if<E::Case>(&expr.node)) {
      std::vector<std::pair<std::string, std::string>> arms;
      for (const auto& [when, then] : c->arms) {
        NUXO_TRY_WHERE(w, existential_where_expr_sql(when, scope));
        NUXO_TRY_WHERE(r, existential_where_expr_sql(then, scope));
        arms.emplace_back(std::move(w), std::move(r));
      }
      NUXO_TRY_WHERE(otherwise, existential_where_expr_sql(*c->else_, scope));
      std::optional<std::string> test;
      if (c->test) {
        NUXO_TRY_WHERE(t, existential_where_expr_sql(**c->test, scope));
        test = std::move(t);
      }
      return case_value_sql(test, arms, otherwise);
    }
    return unsupported();
  });
}

}  // namespace nuxo::core
