/*
 * Turns the filter of a projection into the text of an SQL condition, from either a scalar
 * expression or a filter tree. projection_filter_sql picks the form: where_expr_sql walks
 * expressions, filter_pred_sql walks predicates and their connectives, and both resolve names
 * through the caller's AliasedNames and share the same comparison helpers. Comparisons stay SQL
 * truth values, so that NULL travels through the connectives, while a plain value is first tested
 * against the encoded true. A separate walk under filter_uses_only_aliases writes no SQL and only
 * answers whether a set of aliases is enough to evaluate the filter.
 */
#include "core/backends/default/staged/projection_filter_sql.h"

#include <variant>
#include <vector>

#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/engine/ir/connective_chain.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;

// Unwraps a Result into a string named var, or returns its error from the enclosing function or
// lambda. It expands to several statements and declares two names, so it needs a braced scope of
// its own and cannot be the body of an unbraced if.
#define NUXO_TRY_WHERE(var, e)                                    \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  std::string var = std::move(*var##_result)

// Serves the error text only. The caller has checked is_arithmetic before, and an operator without
// a case of its own is named Concat.
std::string_view arithmetic_name(IRBinOp op) {
  switch (op) {
    case IRBinOp::Add: return "Add";
    case IRBinOp::Sub: return "Sub";
    case IRBinOp::Mul: return "Mul";
    case IRBinOp::Div: return "Div";
    case IRBinOp::Mod: return "Mod";
    case IRBinOp::Pow: return "Pow";
    default: return "Concat";
  }
}

// The operator has to be one of the four ordered ones, since whatever the first three cases do not
// match becomes >=. where_expr_sql calls this only after it has dealt with the connectives,
// arithmetic, equality, IN and the string operators.
std::string_view ordered_op(IRBinOp op) {
  switch (op) {
    case IRBinOp::Lt: return "<";
    case IRBinOp::Lte: return "<=";
    case IRBinOp::Gt: return ">";
    default: return ">=";
  }
}

// An ordered comparison: the plain operator when both sides are known
// numbers, where SQLite's order is Cypher's; the Cypher comparison
// otherwise ('a' > 30 is null, not true).
Text ordered_sql(const std::string& l, std::string_view op, const std::string& r, bool numeric) {
  // Each side keeps its own parentheses, because an operand can be a whole SQL expression whose
  // operators would otherwise regroup around the comparison.
  if (numeric) return "((" + l + ") " + std::string(op) + " (" + r + "))";
  return ordered_cmp_sql(l, op, r);
}

// The boolean value of an expression as a condition: only true passes.
std::string true_test_sql(const std::string& value) { return "(" + value + ") = X'01'"; }

// Properties, labels and constants are wrapped as expressions, so a filter tree reaches the same
// names.expr_sql as a scalar filter does and both forms read a name alike.
Text operand_sql(const AliasedNames& names, const IROperandT& operand) {
  return std::visit(
      ql::Overloaded{
          [&](const IROperandT::Prop& p) -> Text {
            return names.expr_sql(IRExprT::Graph{GraphRefT::Prop{p.kind, p.var, p.key}});
          },
          [&](const IROperandT::RowField& f) -> Text { return names.row_field(f.alias, f.field); },
          [&](const IROperandT::Label& l) -> Text {
            return names.expr_sql(IRExprT::Graph{GraphRefT::HasLabel{l.var, l.label}});
          },
          [&](const IROperandT::Const& c) -> Text { return names.expr_sql(IRExprT::Const{c.value}); },
          [&](const IROperandT::BindCol& c) -> Text {
            // The caller's aliases are asked first, so an alias hides a binds column of the same
            // name. Only a name they do not resolve is looked up in the schema and segment.
            const BindsProjection& scope = names.scope();
            if (auto mapped = names.var(c.column); mapped) return mapped;
            return resolve_bind_ref_sql(scope.schema(), scope.segment(), c.column);
          },
          [&](const IROperandT::Expr& e) -> Text { return names.expr_sql(e.expr); },
      },
      operand.node);
}

// Gives the operand as an expression for the number test alone. A binds column becomes a variable,
// so that it can be found by name in the numeric set; a property, row field or label gives nothing
// and so never counts as a known number.
std::optional<IRExprT> operand_expr(const IROperandT& operand) {
  if (const auto* c = std::get_if<IROperandT::Const>(&operand.node)) return IRExprT(IRExprT::Const{c->value});
  if (const auto* e = std::get_if<IROperandT::Expr>(&operand.node)) return e->expr;
  if (const auto* c = std::get_if<IROperandT::BindCol>(&operand.node)) return IRExprT(IRExprT::Var{c->column});
  return std::nullopt;
}

bool operand_numeric(const IROperandT& operand, const NameSet* numeric) {
  const std::optional<IRExprT> expr = operand_expr(operand);
  return expr && is_numeric_expr(*expr, numeric);
}

// The first switch takes the operators that need no right side and the string tests; the second
// takes the comparisons. The right side is optional in the predicate, so each path checks it
// before it is dereferenced, and a missing one is an error.
Text pred_sql(const AliasedNames& names, const NameSet* numeric, const IRPredicateT& p) {
  NUXO_TRY_WHERE(l, operand_sql(names, p.lhs));
  switch (p.op) {
    case PropOp::IsNull:
    // Absence and null are the same test here. IS NULL gives true or false even for a NULL
    // operand, so these conditions are never unknown themselves.
    case PropOp::NotExists: return "(" + l + ") IS NULL";
    case PropOp::IsNotNull:
    case PropOp::Exists: return "(" + l + ") IS NOT NULL";
    case PropOp::In: return Err(msg::stage5_shape(msg::kFilterInNotBuilt));
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: {
      if (!p.rhs) return Err(msg::stage5_shape(msg::kFilterStringMissingRhs));
      NUXO_TRY_WHERE(r, operand_sql(names, *p.rhs));
      const StringPredicate kind = p.op == PropOp::StartsWith ? StringPredicate::StartsWith
                                   : p.op == PropOp::EndsWith ? StringPredicate::EndsWith
                                                              : StringPredicate::Contains;
      return string_predicate_sql(l, r, kind);
    }
    default: break;
  }
  if (!p.rhs) return Err(msg::stage5_shape(msg::kFilterMissingRhs));
  NUXO_TRY_WHERE(r, operand_sql(names, *p.rhs));
  switch (p.op) {
    case PropOp::Eq: return eq_sql(l, r);
    case PropOp::Ne: return ne_sql(l, r);
    // Both sides must be known numbers for the plain operator. With n in the numeric set, n < 5 is
    // written plainly, while n < 'a' still goes through the Cypher comparison, as its right side
    // is no number.
    case PropOp::Lt: return ordered_sql(l, "<", r, operand_numeric(p.lhs, numeric) && operand_numeric(*p.rhs, numeric));
    case PropOp::Lte: return ordered_sql(l, "<=", r, operand_numeric(p.lhs, numeric) && operand_numeric(*p.rhs, numeric));
    case PropOp::Gt: return ordered_sql(l, ">", r, operand_numeric(p.lhs, numeric) && operand_numeric(*p.rhs, numeric));
    default: return ordered_sql(l, ">=", r, operand_numeric(p.lhs, numeric) && operand_numeric(*p.rhs, numeric));
  }
}

// Names an expression reads, outside the variables of its own list
// comprehensions; false when it reads the graph.
bool reads_only(const IRExprT& expr, const NameSet& aliases, NameSet& bound) {
  // The set called bound holds the iterator variables open at this point of the walk, and it is
  // shared by the whole recursion, so each level has to leave it as it found it.
  return ql::guarded_recursion([&] {
    if (const auto* v = std::get_if<IRExprT::Var>(&expr.node)) return aliases.contains(v->name) || bound.contains(v->name);
    // Only the whole value of an alias counts. A field read such as row.name fails even when row
    // itself is an alias.
    if (const auto* f = std::get_if<IRExprT::RowField>(&expr.node)) {
      return !f->field && (aliases.contains(f->alias) || bound.contains(f->alias));
    }
    if (std::holds_alternative<IRExprT::Graph>(expr.node) || std::holds_alternative<IRExprT::RuntimeNodeRef>(expr.node) ||
        std::holds_alternative<IRExprT::RuntimeEdgeRef>(expr.node) ||
        std::holds_alternative<IRExprT::RuntimePathRef>(expr.node) ||
        std::holds_alternative<IRExprT::PatternCount>(expr.node)) {
      return false;
    }
    const auto* lc = std::get_if<IRExprT::ListComprehension>(&expr.node);
    // Only the level that really added the name removes it again. In [x IN [x IN xs | x] | x] the
    // inner insert finds x already bound, so the end of the inner comprehension leaves it in place
    // for the outer body.
    const bool added = lc != nullptr && bound.insert(lc->iterator_alias).second;
    bool ok = true;
    // After the first failure the remaining children are visited but no longer walked. There is no
    // early return, because the iterator still has to be erased below.
    for_each_child(expr, [&](const IRExprT& child) { ok = ok && reads_only(child, aliases, bound); });
    if (added) bound.erase(lc->iterator_alias);
    return ok;
  });
}

// The counterpart of reads_only for filter trees: one operand or child that needs more than the
// aliases fails the whole filter. Property and label operands reach the final false of the operand
// test, and a connective without children passes.
bool filter_reads_only(const IRFilterT& filter, const NameSet& aliases) {
  return ql::guarded_recursion([&] {
    return std::visit(
        ql::Overloaded{
            [&](const IRFilterT::Pred& p) {
              const auto operand = [&](const IROperandT& o) {
                NameSet bound;
                if (const auto* f = std::get_if<IROperandT::RowField>(&o.node)) return !f->field && aliases.contains(f->alias);
                if (const auto* c = std::get_if<IROperandT::BindCol>(&o.node)) return aliases.contains(c->column);
                if (std::holds_alternative<IROperandT::Const>(o.node)) return true;
                if (const auto* e = std::get_if<IROperandT::Expr>(&o.node)) return reads_only(e->expr, aliases, bound);
                return false;
              };
              return operand(p.predicate.lhs) && (!p.predicate.rhs || operand(*p.predicate.rhs));
            },
            [](const IRFilterT::ExistsPattern&) { return false; },
            [](const IRFilterT::ExistsSubquery&) { return false; },
            [&](const IRFilterT::And& a) {
              for (const IRFilterT& c : a.children) {
                if (!filter_reads_only(c, aliases)) return false;
              }
              return true;
            },
            [&](const IRFilterT::Or& o) {
              for (const IRFilterT& c : o.children) {
                if (!filter_reads_only(c, aliases)) return false;
              }
              return true;
            },
            [&](const IRFilterT::Not& n) { return filter_reads_only(*n.child, aliases); },
        },
        filter.node);
  });
}

}  // namespace

// Only the outermost node is looked at, so 1 + 2 is not a known number although both of its
// operands are. A false answer does no harm: the caller falls back to the Cypher comparison, which
// needs no knowledge of the types.
bool is_numeric_expr(const IRExprT& expr, const NameSet* numeric) {
  if (std::holds_alternative<IRExprT::ToInteger>(expr.node) || std::holds_alternative<IRExprT::ToFloat>(expr.node) ||
      std::holds_alternative<IRExprT::VectorSimilarityCosine>(expr.node)) {
    return true;
  }
  if (const auto* c = std::get_if<IRExprT::Const>(&expr.node)) {
    return std::holds_alternative<IntV>(c->value) || std::holds_alternative<FloatV>(c->value);
  }
  if (const auto* v = std::get_if<IRExprT::Var>(&expr.node)) return numeric != nullptr && numeric->contains(v->name);
  return false;
}

Result<std::string, QueryError> where_expr_sql(const AliasedNames& names, const NameSet* numeric,
                                               const IRExprT& expr) {
  return ql::guarded_recursion([&]() -> Text {
    const auto* b = std::get_if<IRExprT::Binary>(&expr.node);
    // An expression that is not binary is computed as a value and then tested. The test gives
    // false for a false value and NULL for a null one, so a connective around it still sees the
    // unknown.
    if (b == nullptr) {
      NUXO_TRY_WHERE(value, names.expr_sql(expr));
      return true_test_sql(value);
    }
    switch (b->op) {
      case IRBinOp::And:
      case IRBinOp::Or: {
        // A chain of one connective, as long as the query, is written as
        // one list of conditions.
        std::vector<std::string> parts;
        for (const IRExprT* term : connective_operands(expr, b->op)) {
          NUXO_TRY_WHERE(part, where_expr_sql(names, numeric, *term));
          parts.push_back("(" + part + ")");
        }
        // AND and OR are associative under three-valued logic too, so the join is free to group
        // the terms without changing the result.
        return "(" + join_associative_sql(parts, b->op == IRBinOp::And ? " AND " : " OR ") + ")";
      }
      case IRBinOp::Xor: {
        // On truth values XOR is inequality: true and false give 1 <> 0, which holds, two equal
        // sides do not, and a NULL on either side gives NULL.
        NUXO_TRY_WHERE(l, where_expr_sql(names, numeric, *b->lhs));
        NUXO_TRY_WHERE(r, where_expr_sql(names, numeric, *b->rhs));
        // The conditions are SQL truth values (NULL for unknown), so SQL's
        // connectives give Cypher's three-valued results.
        const std::string_view op = b->op == IRBinOp::And ? "AND" : b->op == IRBinOp::Or ? "OR" : "<>";
        return "((" + l + ") " + std::string(op) + " (" + r + "))";
      }
      default: break;
    }
    // Arithmetic yields a number or a string, not a truth value, so WHERE a + 1 is rejected as an
    // invalid query and not read as a condition.
    if (is_arithmetic(b->op)) {
      return Err(QueryError::invalid_query(msg::where_unsupported_boolean_op(arithmetic_name(b->op))));
    }
    NUXO_TRY_WHERE(l, names.expr_sql(*b->lhs));
    NUXO_TRY_WHERE(r, names.expr_sql(*b->rhs));
    switch (b->op) {
      case IRBinOp::Eq:
        return eq_sql(names.comparison_operand(*b->lhs, l, false), names.comparison_operand(*b->rhs, r, false));
      case IRBinOp::Ne:
        return ne_sql(names.comparison_operand(*b->lhs, l, false), names.comparison_operand(*b->rhs, r, false));
      case IRBinOp::In: return in_list_sql(names.comparison_operand(*b->lhs, l, false), r);
      case IRBinOp::StartsWith: return string_predicate_sql(l, r, StringPredicate::StartsWith);
      case IRBinOp::EndsWith: return string_predicate_sql(l, r, StringPredicate::EndsWith);
      case IRBinOp::Contains: return string_predicate_sql(l, r, StringPredicate::Contains);
      default: break;
    }
    // Without a numeric set the plain operator is off here, even for 1 < 2. pred_sql differs: it
    // accepts constants and conversions as numbers without a set.
    const bool plain = numeric != nullptr && is_numeric_expr(*b->lhs, numeric) && is_numeric_expr(*b->rhs, numeric);
    return ordered_sql(l, ordered_op(b->op), r, plain);
  });
}

// Builds the condition from the leaves up. The list lambda joins its children without parentheses
// around each, so whatever a case returns must hold together next to AND and OR; IS NULL and > do,
// as they bind tighter than both.
Result<std::string, QueryError> filter_pred_sql(const AliasedNames& names, const NameSet* numeric,
                                                const IRFilterT& filter) {
  return ql::guarded_recursion([&]() -> Text {
    const auto list = [&](const std::vector<IRFilterT>& children, std::string_view sep) -> Text {
      std::vector<std::string> parts;
      for (const IRFilterT& child : children) {
        NUXO_TRY_WHERE(part, filter_pred_sql(names, numeric, child));
        parts.push_back(std::move(part));
      }
      return "(" + join_associative_sql(parts, sep) + ")";
    };
    return std::visit(
        ql::Overloaded{
            [&](const IRFilterT::Pred& p) { return pred_sql(names, numeric, p.predicate); },
            [&](const IRFilterT::ExistsPattern& e) -> Text {
              // A pattern exists when it has at least one match.
              NUXO_TRY_WHERE(count, names.expr_sql(IRExprT::PatternCount{e.pattern}));
              return "(" + count + ") > 0";
            },
            [&](const IRFilterT::ExistsSubquery&) -> Text {
              return Err(msg::stage5_shape(msg::kFilterExistsSubquery));
            },
            [&](const IRFilterT::And& a) { return list(a.children, " AND "); },
            [&](const IRFilterT::Or& o) { return list(o.children, " OR "); },
            [&](const IRFilterT::Not& n) -> Text {
              NUXO_TRY_WHERE(inner, filter_pred_sql(names, numeric, *n.child));
              // NOT of an unknown condition is still NULL. WHERE NOT (a = 1) therefore drops a row
              // whose a is null, as Cypher requires.
              return "(NOT (" + inner + "))";
            },
        },
        filter.node);
  });
}

// The caller must leave out the WHERE keyword when the text comes back empty, as SQL has no empty
// condition.
Result<std::string, QueryError> projection_filter_sql(const AliasedNames& names, const NameSet* numeric,
                                                      const ProjectionFilter& filter) {
  if (const auto* s = std::get_if<ProjectionFilter::Scalar>(&filter.node)) return where_expr_sql(names, numeric, s->expr);
  if (const auto* f = std::get_if<ProjectionFilter::Filter>(&filter.node)) return filter_pred_sql(names, numeric, f->filter);
  return std::string();
}

// A missing filter reads no name and so passes. The set of bound names starts empty, since no
// comprehension is open at the root.
bool filter_uses_only_aliases(const ProjectionFilter& filter, const NameSet& aliases) {
  if (const auto* s = std::get_if<ProjectionFilter::Scalar>(&filter.node)) {
    NameSet bound;
    return reads_only(s->expr, aliases, bound);
  }
  if (const auto* f = std::get_if<ProjectionFilter::Filter>(&filter.node)) return filter_reads_only(f->filter, aliases);
  return true;
}

}  // namespace nuxo::core
