/*
 * Turns a global filter tree into the SQL text of a WHERE condition. global_pred_sql visits the
 * tree and recurses through AND, OR and NOT, while a leaf predicate goes to comparison, which
 * tries a label test, then an entity comparison, then an operator over operands written by
 * global_access_expr. An empty string means no condition, and parents leave it out instead of
 * writing it. The first error ends the walk. Operands share an alias table that fills as nodes are
 * first met, so reordering calls can change the aliases.
 */
#include "core/backends/default/sql/global_pred_sql.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/global_expr_sql.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/label_comparison.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/debug_print.h"
#include "core/engine/ir/operator_text.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;
using FI = IRFilterIdT;
using OI = IROperandIdT;
using Text = Result<std::string, QueryError>;

// Evaluates e once, returns its error from the enclosing function or lambda, and otherwise
// declares var with the value moved out. It expands to several statements and also declares
// var_result, so it cannot be the unbraced body of an if, and var must be new in its scope.
#define NUXO_TRY_PRED(var, e)                                     \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

QueryError broken(std::string message) { return internal_error(std::move(message)); }

// The id of a node of the segment; its alias is assigned here on first use.
std::string joined_node_id(VarSlot var, const GlobalFilterContext& ctx) {
  return node_id_sql(*ctx.aliases, var);
}

// Children are written in order and empty ones dropped. With " AND ", the parts "a", "" and "b"
// give a parenthesized join of a and b; "a" and "" give just "a"; no parts at all give the empty
// string, which the parent drops in turn.
Text connective(const std::vector<FI>& children, std::string_view sep, const GlobalFilterContext& ctx,
                const DictIdResolver& ids) {
  std::vector<std::string> parts;
  for (const FI& child : children) {
    NUXO_TRY_PRED(part, global_pred_sql(child, ctx, ids));
    if (!part.empty()) parts.push_back(std::move(part));
  }
  if (parts.empty()) return std::string();
  if (parts.size() == 1) return std::move(parts.front());
  // The parentheses keep the group whole inside another connective: an OR placed bare under an AND
  // would regroup, since AND binds tighter.
  return parenthesized(join_associative_sql(parts, sep));
}

// n:Label and its comparisons with a boolean constant.
Text label_pred(const OI::Label& label, const IRPredicateIdT& p, const GlobalFilterContext& ctx) {
  // Checked before joined_node_id, which would otherwise assign an alias to a node that the SELECT
  // does not join.
  if (!ctx.node_ids->contains(label.var)) return Err(broken(msg::global_pred_label_not_joined(label.var)));
  const std::string test = node_has_label_sql(joined_node_id(label.var, ctx), label.label);
  switch (label_comparison(p)) {
    case LabelComparison::Holds: return test;
    case LabelComparison::Lacks: return "NOT (" + test + ")";
    // Unlike a candidate filter, the global WHERE never receives a label
    // compared with null from the lowering: refused as a broken tree.
    case LabelComparison::NullOperand:
    case LabelComparison::NotBoolean: return Err(broken(std::string(msg::kLabelBoolRhs)));
    case LabelComparison::MissingOperand: return Err(broken(std::string(msg::kLabelEqNeRhs)));
    case LabelComparison::Unsupported: break;
  }
  return Err(broken(msg::global_label_op_unsupported(cypher_operator_text(p.op))));
}

// A node or relationship variable compared as an entity: its kind (1 or 2)
// and the id the SELECT joins.
std::optional<std::pair<int, GraphRef<VarSlot>>> global_entity_operand(const OI& operand) {
  const auto* e = std::get_if<OI::Expr>(&operand.node);
  if (e == nullptr) return std::nullopt;
  if (const auto* node = std::get_if<IRExprIdT::RuntimeNodeRef>(&e->expr.node)) {
    return std::pair{1, GraphRef<VarSlot>(GraphRef<VarSlot>::NodeId{node->var})};
  }
  if (const auto* edge = std::get_if<IRExprIdT::RuntimeEdgeRef>(&e->expr.node)) {
    return std::pair{2, GraphRef<VarSlot>(GraphRef<VarSlot>::EdgeId{edge->var})};
  }
  return std::nullopt;
}

// `=` or `<>` of a node or relationship variable and a computed value: true
// when the value is that entity, whatever its form.
std::optional<Text> global_entity_comparison(const IRPredicateIdT& p, const GlobalFilterContext& ctx) {
  if (!p.rhs || (p.op != PropOp::Eq && p.op != PropOp::Ne)) return std::nullopt;
  const auto left = global_entity_operand(p.lhs);
  const auto right = global_entity_operand(*p.rhs);
  // Goes on only when exactly one side is an entity variable. With two entities or none, the
  // result is empty and comparison falls back to its plain operators.
  if (left.has_value() == right.has_value()) return std::nullopt;
  const auto& [kind, access] = left ? *left : *right;
  // The entity's id is written first even when it stands on the right, so its alias is also
  // assigned first. An error returned here fills the optional, so comparison reports it and does
  // not try the plain operators.
  NUXO_TRY_PRED(id, global_graph_access_sql(access, ctx));
  // The computed value is the side opposite the entity: for `x = n` the left operand is written
  // here, and the SQL has the same shape as for `n = x`.
  NUXO_TRY_PRED(other, global_access_expr(left ? *p.rhs : p.lhs, ctx));
  const std::string same = entity_equals_sql(other.sql, kind, id);
  return Text(p.op == PropOp::Eq ? same : "NOT " + same);
}

Text comparison(const IRPredicateIdT& p, const GlobalFilterContext& ctx) {
  // Must come before the general path, which would write the label test as an ordinary operand. A
  // label on the right-hand side is not caught here and does take that path.
  if (const auto* label = std::get_if<OI::Label>(&p.lhs.node)) return label_pred(*label, p, ctx);
  if (auto entity = global_entity_comparison(p, ctx)) return std::move(*entity);
  NUXO_TRY_PRED(lhs, global_access_expr(p.lhs, ctx));
  // Written on demand, after the left operand: the null and existence tests below have no use for
  // a right side and must not fail for lack of one. The caller passes the message for a missing
  // operand.
  const auto rhs = [&](std::string_view missing) -> Text {
    if (!p.rhs) return Err(broken(std::string(missing)));
    NUXO_TRY_PRED(r, global_access_expr(*p.rhs, ctx));
    return std::move(r.sql);
  };
  const auto ordered = [&](std::string_view symbol) -> Text {
    NUXO_TRY_PRED(r, rhs(msg::kBinaryOpRhs));
    return ordered_cmp_sql(lhs.sql, symbol, r);
  };
  const auto string_test = [&](StringPredicate kind) -> Text {
    NUXO_TRY_PRED(r, rhs(msg::kStringPredicateRhs));
    // Both operands are parenthesized so that a compound expression stays one unit inside the
    // string test.
    return string_predicate_sql("(" + lhs.sql + ")", "(" + r + ")", kind);
  };
  switch (p.op) {
    case PropOp::Eq: {
      NUXO_TRY_PRED(r, rhs(msg::kBinaryOpRhs));
      return eq_sql(lhs.sql, r);
    }
    case PropOp::Ne: {
      NUXO_TRY_PRED(r, rhs(msg::kBinaryOpRhs));
      return ne_sql(lhs.sql, r);
    }
    case PropOp::Lt: return ordered("<");
    case PropOp::Lte: return ordered("<=");
    case PropOp::Gt: return ordered(">");
    case PropOp::Gte: return ordered(">=");
    case PropOp::In: {
      if (!p.rhs) return Err(broken(std::string(msg::kInRhsList)));
      // The list has to be a constant, since its elements are written out as literals; a computed
      // list is refused with an error.
      const auto* c = std::get_if<OI::Const>(&p.rhs->node);
      if (c == nullptr) return Err(broken(std::string(msg::kGlobalInNonConst)));
      NUXO_TRY_PRED(list, in_list_literal_sql(c->value));
      return lhs.sql + " IN " + list.sql;
    }
    case PropOp::StartsWith: return string_test(StringPredicate::StartsWith);
    case PropOp::EndsWith: return string_test(StringPredicate::EndsWith);
    case PropOp::Contains: return string_test(StringPredicate::Contains);
    case PropOp::IsNull: return lhs.sql + " IS NULL";
    case PropOp::IsNotNull: return lhs.sql + " IS NOT NULL";
    // A property exists exactly when its value is not null, so both existence tests come down to
    // null tests.
    case PropOp::Exists: return "(" + lhs.sql + ") IS NOT NULL";
    case PropOp::NotExists: return "(" + lhs.sql + ") IS NULL";
  }
  // Reached only if op holds none of the values listed above. As the switch has no default, a
  // compiler can warn when a new operator is not handled.
  return Err(broken(msg::global_label_op_unsupported(cypher_operator_text(p.op))));
}

}  // namespace

Result<std::string, QueryError> global_pred_sql(const IRFilterIdT& tree, const GlobalFilterContext& ctx,
                                                const DictIdResolver& ids) {
  // NOT and the connectives call back into this function for each level of the tree, so the depth
  // of the filter decides the stack used; the guard wraps each level.
  return ql::guarded_recursion([&]() -> Text {
    return std::visit(
        ql::Overloaded{
            [&](const FI::Pred& p) -> Text { return comparison(p.predicate, ctx); },
            [&](const FI::ExistsPattern& e) -> Text {
              const CorrelationResolver<VarSlot> correlate = [&](const IRPatternCorrelation<VarSlot>& c) {
                return global_correlation_sql(c, ctx);
              };
              auto sql = pattern_predicate_sql(e.pattern, PatternSqlForm::Exists, correlate, ids);
              // Success and ordinary query errors pass through unchanged. Only an internal error
              // is replaced, by the fixed message for a pattern that was not validated.
              if (sql || sql.error().kind != QueryError::Kind::Internal) return sql;
              return Err(broken(std::string(msg::kPatternPredicateUnvalidated)));
            },
            [&](const FI::ExistsSubquery&) -> Text { return Err(broken(std::string(msg::kExistsSubqueryUnrouted))); },
            [&](const FI::And& a) { return connective(a.children, " AND ", ctx, ids); },
            [&](const FI::Or& o) { return connective(o.children, " OR ", ctx, ids); },
            [&](const FI::Not& n) -> Text {
              NUXO_TRY_PRED(child, global_pred_sql(*n.child, ctx, ids));
              // Without this test an empty child would give "NOT ()", which is not valid SQL.
              if (child.empty()) return std::string();
              return "NOT (" + child + ")";
            },
        },
        tree.node);
  });
}

Result<SqlLiteral, QueryError> global_access_expr(const IROperandIdT& operand, const GlobalFilterContext& ctx) {
  using R = Result<SqlLiteral, QueryError>;
  // Adapts emitters that return plain text to the literal result, with the flag false. Constants
  // bypass it, because prim_literal_sql builds the whole literal itself.
  const auto text = [](Text sql) -> R {
    if (!sql) return Err(std::move(sql).error());
    return SqlLiteral{std::move(*sql), false};
  };
  return std::visit(
      ql::Overloaded{
          [&](const OI::Prop& p) -> R { return text(global_prop_sql(p.kind, p.var, p.key, ctx, "global_access_expr")); },
          [&](const OI::RowField& f) -> R {
            // A row reference that names no field reads the column "value".
            return SqlLiteral{binds_column_ref(f.alias, f.field.value_or("value")), false};
          },
          [&](const OI::Label& l) -> R {
            if (!ctx.node_ids->contains(l.var)) return Err(broken(msg::global_access_label_not_joined(l.var, l.label)));
            return SqlLiteral{node_has_label_sql(joined_node_id(l.var, ctx), l.label), false};
          },
          [&](const OI::Const& c) -> R { return prim_literal_sql(c.value); },
          [&](const OI::BindCol& b) -> R { return SqlLiteral{"b." + sql_quote_ident(b.column), false}; },
          [&](const OI::Expr& e) -> R { return text(global_ir_expr_sql(e.expr, ctx)); },
      },
      operand.node);
}

}  // namespace nuxo::core
