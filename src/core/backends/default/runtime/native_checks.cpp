/*
 * Answers yes-or-no questions about analysed expressions and clauses with two recursive walks. One
 * asks whether each part of an expression has a form the native SQL can write, gathering free
 * variables on the way; the other looks for a list comprehension, moving from clauses to
 * expressions and, through subqueries, back to clauses. Both stop at the first part that settles
 * the answer and send each step down an expression through the stack guard. The visitors name each
 * alternative, so a new kind of expression or clause needs an answer before the code compiles.
 */
#include "core/backends/default/runtime/native_checks.h"

#include <variant>

#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// State of one support walk: the caller's set collects the free names, while the bound names
// travel as an argument so that each branch sees its own scope. Names are added as they are met,
// so after a false answer the set may hold just part of them.
struct SupportCheck {
  ExprNameSet& free_names;

  // Children are checked through here rather than through node(), so that deep nesting passes the
  // stack guard at each level.
  bool expr(const ExprE& e, const ExprNameSet& bound) {
    return ql::guarded_recursion([&] { return node(e, bound); });
  }

  // An empty list is supported; the first unsupported item ends the loop and leaves the names in
  // later items uncollected.
  bool all(const std::vector<ExprE>& items, const ExprNameSet& bound) {
    for (const auto& item : items) {
      if (!expr(item, bound)) return false;
    }
    return true;
  }

  bool node(const ExprE& e, const ExprNameSet& bound) {
    return std::visit(
        ql::Overloaded{
            [&](const StringOpE& x) { return all(x.operands, bound); },
            [&](const ListOpE& x) { return all(x.operands, bound); },
            [](const ValueE&) { return true; },
            [&](const ListE& x) { return all(x.items, bound); },
            [&](const ListComprehensionE& x) {
              // The source list lies outside the scope of the iterator variable. In `[x IN x WHERE
              // x > y | z]` the source x is looked up in the outer names and, if not bound there,
              // counts as free, as do y and z, while the x in the condition is bound.
              if (!expr(*x.iterator.expression, bound)) return false;
              // A copy, so that the variable does not leak to siblings: in `[x IN xs | x] + x` the
              // last x is still free.
              ExprNameSet inner = bound;
              inner.insert(x.iterator.var);
              if (x.condition && !expr(**x.condition, inner)) return false;
              return !x.transform || expr(**x.transform, inner);
            },
            [](const PatternComprehensionE&) { return false; },
            [&](const CaseE& x) {
              return std::visit(
                  ql::Overloaded{
                      [&](const SCase& c) {
                        // The tested expression, each branch and the ELSE must all pass; else_ is
                        // dereferenced without a test, so the tree has to supply one.
                        if (!expr(*c.test, bound)) return false;
                        for (const auto& w : c.when) {
                          if (!expr(w.predicate_or_value, bound) || !expr(*w.result, bound)) return false;
                        }
                        return expr(*c.else_, bound);
                      },
                      [&](const GCase& c) {
                        for (const auto& w : c.when) {
                          if (!expr(w.predicate_or_value, bound) || !expr(*w.result, bound)) return false;
                        }
                        return expr(*c.else_, bound);
                      },
                  },
                  x.form);
            },
            [&](const AliasE& x) { return expr(*x.expr, bound); },
            [&](const ComparisonOpE& x) { return all(x.operands, bound); },
            [&](const BooleanOpE& x) { return all(x.operands, bound); },
            [&](const ArithmeticE& x) { return all(x.operands, bound); },
            [&](const VarE& x) {
              // Being free does not make a variable unsupported, it is only recorded; a name used
              // twice is collected once.
              if (x.name != "*" && !bound.contains(x.name)) free_names.insert(x.name);
              return true;
            },
            [&](const FunctionE& x) { return all(x.args, bound); },
            [&](const GeneralOpE& x) { return general(x.op, bound); },
            [](const ParameterE&) { return true; },
            [](const ErrorE&) { return true; },
            [&](const MapE& x) {
              for (const auto& entry : x.entries) {
                if (!expr(entry.value, bound)) return false;
              }
              return true;
            },
            [](const PatternPredicateE&) { return false; },
            [](const ExistentialSubqueryE&) { return false; },
        },
        e.node);
  }

  bool general(const GeneralOp& op, const ExprNameSet& bound) {
    return std::visit(
        ql::Overloaded{
            [&](const PlusPrime& x) { return expr(*x.lhs, bound) && expr(*x.rhs, bound); },
            [&](const PropertyAccess& x) {
              // A constant key is a name, not an expression to check.
              if (!expr(*x.object, bound)) return false;
              // With the key held as a value or variable node, `n.name` collects n and not name; a
              // key of another kind is checked in full and can add names.
              return std::holds_alternative<ValueE>(x.key->node) || std::holds_alternative<VarE>(x.key->node) ||
                     expr(*x.key, bound);
            },
            [&](const ListAccess& x) { return expr(*x.list, bound) && expr(*x.index, bound); },
            [&](const ListSlice& x) {
              if (!expr(*x.list, bound)) return false;
              // An open end holds no Bound and passes: for `xs[1..]` the list and the 1 are
              // checked, nothing else.
              for (const RangeBound* b : {&x.range.start, &x.range.end}) {
                if (const auto* bb = std::get_if<Bound>(b); bb != nullptr && !expr(*bb->expr, bound)) return false;
              }
              return true;
            },
            [&](const Assign& x) { return expr(*x.target, bound) && expr(*x.value, bound); },
            [&](const PlusAssign& x) { return expr(*x.target, bound) && expr(*x.value, bound); },
            [&](const AddLabels& x) { return expr(*x.target, bound); },
            [&](const RemoveLabels& x) { return expr(*x.target, bound); },
        },
        op);
  }
};

// --- list comprehension search ------------------------------------------------

bool has_comprehension(const ExprE& e);
bool has_comprehension(const Pattern& p);

bool any_expr(const std::vector<ExprE>& items) {
  for (const auto& item : items) {
    if (has_comprehension(item)) return true;
  }
  return false;
}

bool any_entry(const std::vector<MapEntry>& entries) {
  for (const auto& entry : entries) {
    if (has_comprehension(entry.value)) return true;
  }
  return false;
}

// Property maps are the part of a pattern searched here, on nodes and relationships alike, so
// `(a)-[:R {w: [x IN xs | x]}]->(b)` is found through its middle element.
bool any_pattern(const std::vector<PatternElement>& elements) {
  for (const auto& element : elements) {
    const bool found = std::visit(
        ql::Overloaded{[](const NodePattern& n) { return any_entry(n.properties); },
                       [](const RelationPattern& r) { return any_entry(r.properties); }},
        element.node);
    if (found) return true;
  }
  return false;
}

bool has_comprehension(const Pattern& p) { return any_pattern(p.pattern); }

bool any_patterns(const std::vector<Pattern>& patterns) {
  for (const auto& p : patterns) {
    if (has_comprehension(p)) return true;
  }
  return false;
}

bool opt_where(const std::optional<Where>& w) { return w && has_comprehension(w->expr); }

// Needed ahead of its definition because an existential subquery holds clauses and clauses hold
// expressions.
bool clause_has_comprehension(const Clause& c);

// The search itself, one level at a time; it descends through has_comprehension to keep the stack
// guard in the path. Where the support check skips a constant property key, this one searches each
// key, which changes nothing, as a value or variable gives false.
bool has_comprehension_node(const ExprE& e) {
  return std::visit(
      ql::Overloaded{
          [](const StringOpE& x) { return any_expr(x.operands); },
          [](const ListOpE& x) { return any_expr(x.operands); },
          [](const ValueE&) { return false; },
          [](const ListE& x) { return any_expr(x.items); },
          [](const ListComprehensionE&) { return true; },
          [](const PatternComprehensionE& x) {
            // A pattern comprehension does not count by itself, only what it contains: `[(a)-->(b)
            // | b.name]` gives false and `[(a)-->(b) | [x IN b.tags | x]]` gives true through its
            // result expression.
            const PatternComprehension& pc = *x.comprehension;
            return any_pattern(pc.pattern) || opt_where(pc.where_) || has_comprehension(*pc.expr);
          },
          [](const CaseE& x) {
            return std::visit(
                ql::Overloaded{
                    [](const SCase& c) {
                      if (has_comprehension(*c.test) || has_comprehension(*c.else_)) return true;
                      for (const auto& w : c.when) {
                        if (has_comprehension(w.predicate_or_value) || has_comprehension(*w.result)) return true;
                      }
                      return false;
                    },
                    [](const GCase& c) {
                      if (has_comprehension(*c.else_)) return true;
                      for (const auto& w : c.when) {
                        if (has_comprehension(w.predicate_or_value) || has_comprehension(*w.result)) return true;
                      }
                      return false;
                    },
                },
                x.form);
          },
          [](const AliasE& x) { return has_comprehension(*x.expr); },
          [](const ComparisonOpE& x) { return any_expr(x.operands); },
          [](const BooleanOpE& x) { return any_expr(x.operands); },
          [](const ArithmeticE& x) { return any_expr(x.operands); },
          [](const VarE&) { return false; },
          [](const FunctionE& x) { return any_expr(x.args); },
          [](const GeneralOpE& x) {
            return std::visit(
                ql::Overloaded{
                    [](const PlusPrime& o) { return has_comprehension(*o.lhs) || has_comprehension(*o.rhs); },
                    [](const PropertyAccess& o) { return has_comprehension(*o.object) || has_comprehension(*o.key); },
                    [](const ListAccess& o) { return has_comprehension(*o.list) || has_comprehension(*o.index); },
                    [](const ListSlice& o) {
                      if (has_comprehension(*o.list)) return true;
                      for (const RangeBound* b : {&o.range.start, &o.range.end}) {
                        if (const auto* bb = std::get_if<Bound>(b); bb != nullptr && has_comprehension(*bb->expr)) {
                          return true;
                        }
                      }
                      return false;
                    },
                    [](const Assign& o) { return has_comprehension(*o.target) || has_comprehension(*o.value); },
                    [](const PlusAssign& o) { return has_comprehension(*o.target) || has_comprehension(*o.value); },
                    [](const AddLabels& o) { return has_comprehension(*o.target); },
                    [](const RemoveLabels& o) { return has_comprehension(*o.target); },
                },
                x.op);
          },
          [](const ParameterE&) { return false; },
          [](const ErrorE&) { return false; },
          [](const MapE& x) { return any_entry(x.entries); },
          [](const PatternPredicateE& x) { return any_pattern(x.pattern); },
          [](const ExistentialSubqueryE& x) {
            return std::visit(
                ql::Overloaded{
                    [](const ExistentialPatternWhere& w) { return any_patterns(w.pattern) || opt_where(w.where_); },
                    [](const RegularQuery& q) {
                      // A subquery written as a full query is searched clause by clause with the
                      // same test as the outer block, so nesting depth makes no difference to the
                      // answer.
                      for (const auto& c : q.clauses) {
                        if (clause_has_comprehension(c)) return true;
                      }
                      return false;
                    },
                },
                x.subquery->form);
          },
      },
      e.node);
}

bool has_comprehension(const ExprE& e) {
  return ql::guarded_recursion([&] { return has_comprehension_node(e); });
}

bool sort_items(const std::vector<OrderBy>& order_by) {
  for (const auto& o : order_by) {
    if (has_comprehension(o.expr)) return true;
  }
  return false;
}

// Covers filters, sort keys, SKIP and LIMIT as well as the main expressions: `RETURN n ORDER BY [x
// IN n.tags | x]` gives true through the sort key alone. An expression left out here would go
// unnoticed by block_has_list_comprehension.
bool clause_has_comprehension(const Clause& c) {
  return std::visit(
      ql::Overloaded{
          [](const Match& m) { return any_patterns(m.pattern) || opt_where(m.where_); },
          [](const OptionalMatch& m) { return any_patterns(m.match_.pattern) || opt_where(m.match_.where_); },
          [](const MandatoryMatch& m) { return any_patterns(m.match_.pattern) || opt_where(m.match_.where_); },
          [](const Create& x) { return any_patterns(x.patterns); },
          [](const Merge& x) {
            // Both SET lists count, whichever of them would apply when the MERGE runs.
            return has_comprehension(x.pattern) || any_expr(x.on_create_set) || any_expr(x.on_match_set);
          },
          [](const Set& x) { return any_expr(x.items); },
          [](const With& x) {
            return any_expr(x.exprs) || opt_where(x.where_) || sort_items(x.order_by) ||
                   (x.skip && has_comprehension(x.skip->expr)) || (x.limit && has_comprehension(x.limit->expr));
          },
          [](const Return& x) {
            return any_expr(x.exprs) || sort_items(x.order_by) || (x.skip && has_comprehension(x.skip->expr)) ||
                   (x.limit && has_comprehension(x.limit->expr));
          },
          [](const Unwind& x) { return has_comprehension(x.expr); },
          [](const FulltextQueryNodes& x) {
            return has_comprehension(x.index_name) || has_comprehension(x.query) ||
                   (x.limit && has_comprehension(*x.limit)) || opt_where(x.where_);
          },
          [](const VectorQueryNodes& x) {
            return has_comprehension(x.index_name) || has_comprehension(x.k) || has_comprehension(x.query) ||
                   opt_where(x.where_);
          },
          [](const Delete& x) { return any_expr(x.exprs); },
          [](const DetachDelete& x) { return any_expr(x.exprs); },
      },
      c.node);
}

}  // namespace

// Free names are added to what the set already holds, so one set can gather those of several
// expressions; names in bound_names are left out.
bool expr_native_supported(const ExprE& expr, ExprNameSet& free_names, const ExprNameSet& bound_names) {
  return SupportCheck{free_names}.expr(expr, bound_names);
}

// Null gives true and leaves free_names as it was.
bool expr_native_supported(const ExprE* expr, ExprNameSet& free_names, const ExprNameSet& bound_names) {
  return expr == nullptr || expr_native_supported(*expr, free_names, bound_names);
}

bool expr_contains_list_comprehension(const ExprE& expr) { return has_comprehension(expr); }

bool block_has_list_comprehension(std::span<const Clause> clauses) {
  for (const auto& clause : clauses) {
    if (clause_has_comprehension(clause)) return true;
  }
  return false;
}

// The parts are copied out, so the result stays usable after the element is gone. The variable
// test comes after the null test because it reads through that pointer.
std::optional<NodePatternParts> node_pattern_parts(const PatternElement& element) {
  const auto* node = std::get_if<NodePattern>(&element.node);
  if (node == nullptr || !node->var) return std::nullopt;
  return NodePatternParts{*node->var, node->labels, node->properties};
}

// Ids 3 and 7 give `WHERE matched_node.label_group_id IN (3, 7)`, so the query it is put into has
// to name the node's row matched_node. Without any_label and without ids the list is empty, which
// SQLite takes as matching no row, while any_label gives no filter at all.
std::string node_label_group_where(const NativeEndpointSpec& filter) {
  if (filter.any_label) return {};
  std::string ids;
  for (std::size_t i = 0; i < filter.label_group_ids.size(); ++i) {
    if (i > 0) ids += ", ";
    ids += std::to_string(filter.label_group_ids[i]);
  }
  return "WHERE matched_node.label_group_id IN (" + ids + ")";
}

}  // namespace nuxo::core
