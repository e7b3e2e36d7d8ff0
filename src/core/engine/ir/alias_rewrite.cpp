/*
 * Rewrites expressions by putting in place of an alias the expression it stands for, and tests
 * whether an expression reads given names. The rewriting functions copy their input and hand the
 * copy to one recursive walk, rewrite_in_place, which carries two maps: one for the ordinary parts
 * and one for CASE and list comprehensions, where a null pointer leaves those parts alone. The
 * reference tests share a second walk, references, which stops at the first hit and asks the
 * caller's predicate about the variables it meets. Both walks let a comprehension's iterator hide
 * an outer name in its body.
 */
#include "core/engine/ir/alias_rewrite.h"

#include <functional>
#include <utility>
#include <variant>

#include "core/engine/ir/helpers.h"
#include "ql/analyzer/debug_print.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// `inner`: the aliases rewritten inside CASE and list comprehensions; none
// leaves them as they are.
void rewrite_in_place(ExprE& e, const AliasMap& aliases, const AliasMap* inner);

// Items are replaced in their own places, so the vector keeps its length and order.
void rewrite_all(std::vector<ExprE>& items, const AliasMap& aliases, const AliasMap* inner) {
  for (ExprE& item : items) rewrite_in_place(item, aliases, inner);
}

// Works in one pass: an expression put in for an alias is not walked again. With a -> a + 1 the
// input a * 2 becomes (a + 1) * 2 and the walk ends; with a -> b and b -> 1, a becomes b, not 1. A
// caller that wants chains resolved has to resolve them in the map first. The maps must not
// contain `e` itself, which is overwritten while they are being read.
void rewrite_in_place(ExprE& e, const AliasMap& aliases, const AliasMap* inner) {
  // The recursion is as deep as the expression is nested, so each level enters through the guard;
  // a new recursive path has to do the same.
  ql::guarded_recursion([&] {
    std::visit(ql::Overloaded{
                   [&](VarE& x) {
                     // The assignment destroys the node that `x` refers to, so nothing may read
                     // `x` after it. `it` points into the map and stays valid.
                     if (auto it = aliases.find(x.name); it != aliases.end()) e = it->second;
                   },
                   [&](StringOpE& x) { rewrite_all(x.operands, aliases, inner); },
                   [&](ListOpE& x) { rewrite_all(x.operands, aliases, inner); },
                   [&](ListE& x) { rewrite_all(x.items, aliases, inner); },
                   [&](AliasE& x) { rewrite_in_place(*x.expr, aliases, inner); },
                   [&](ComparisonOpE& x) { rewrite_all(x.operands, aliases, inner); },
                   [&](BooleanOpE& x) { rewrite_all(x.operands, aliases, inner); },
                   [&](ArithmeticE& x) { rewrite_all(x.operands, aliases, inner); },
                   [&](FunctionE& x) { rewrite_all(x.args, aliases, inner); },
                   [&](MapE& x) {
                     // Map keys are property names and stay: with age -> n.age, {age: age} becomes
                     // {age: n.age}.
                     for (MapEntry& entry : x.entries) rewrite_in_place(entry.value, aliases, inner);
                   },
                   [&](GeneralOpE& x) {
                     // The key of a property access is not walked. The analyser writes a static
                     // key as a VarE, so with an alias named age the walk would replace the key of
                     // n.age.
                     std::visit(ql::Overloaded{
                                    [&](PropertyAccess& o) { rewrite_in_place(*o.object, aliases, inner); },
                                    [&](ListAccess& o) {
                                      rewrite_in_place(*o.list, aliases, inner);
                                      rewrite_in_place(*o.index, aliases, inner);
                                    },
                                    [&](Assign& o) {
                                      rewrite_in_place(*o.target, aliases, inner);
                                      rewrite_in_place(*o.value, aliases, inner);
                                    },
                                    [&](PlusAssign& o) {
                                      rewrite_in_place(*o.target, aliases, inner);
                                      rewrite_in_place(*o.value, aliases, inner);
                                    },
                                    [&](PlusPrime& o) {
                                      rewrite_in_place(*o.lhs, aliases, inner);
                                      rewrite_in_place(*o.rhs, aliases, inner);
                                    },
                                    [&](ListSlice& o) {
                                      // Either end of a slice may be absent. The loop goes over
                                      // addresses so that a present bound is rewritten in the
                                      // range itself and not in a copy.
                                      for (RangeBound* b : {&o.range.start, &o.range.end}) {
                                        auto* present = std::get_if<Bound>(b);
                                        if (present != nullptr) rewrite_in_place(*present->expr, aliases, inner);
                                      }
                                      rewrite_in_place(*o.list, aliases, inner);
                                    },
                                    [&](AddLabels& o) { rewrite_in_place(*o.target, aliases, inner); },
                                    [](RemoveLabels&) {},
                                },
                                x.op);
                   },
                   [](ValueE&) {},
                   [&](ListComprehensionE& x) {
                     // Without an inner map the whole comprehension stays as written, its source
                     // list included.
                     if (inner == nullptr) return;
                     // The source list is read outside the iterator's scope and takes the full
                     // map. With x -> n.tags, [x IN x WHERE x > 1] becomes [x IN n.tags WHERE x >
                     // 1].
                     rewrite_in_place(*x.iterator.expression, *inner, inner);
                     // An iterator that takes an alias's name hides that alias in the body.
                     const AliasMap* body = inner;
                     // Declared outside the `if` because `body` may point at it until both calls
                     // below have returned.
                     AliasMap unhidden;
                     if (inner->contains(x.iterator.var)) {
                       // The name is erased from a copy, as the shared map still serves the rest
                       // of the expression.
                       unhidden = *inner;
                       unhidden.erase(x.iterator.var);
                       body = &unhidden;
                     }
                     // `body` is passed as both maps, so a CASE or comprehension nested in here
                     // keeps the iterator's name hidden too.
                     if (x.condition) rewrite_in_place(**x.condition, *body, body);
                     if (x.transform) rewrite_in_place(**x.transform, *body, body);
                   },
                   [](PatternComprehensionE&) {},
                   [&](CaseE& x) {
                     if (inner == nullptr) return;
                     // From here down the inner map takes both roles, and `aliases` is no longer
                     // consulted.
                     auto arms = [&](std::vector<When>& when, ExprE& else_) {
                       for (When& arm : when) {
                         rewrite_in_place(arm.predicate_or_value, *inner, inner);
                         rewrite_in_place(*arm.result, *inner, inner);
                       }
                       rewrite_in_place(else_, *inner, inner);
                     };
                     // Both forms are expected to carry an else expression: `else_` is
                     // dereferenced without a test.
                     std::visit(ql::Overloaded{
                                    [&](SCase& c) {
                                      rewrite_in_place(*c.test, *inner, inner);
                                      arms(c.when, *c.else_);
                                    },
                                    [&](GCase& c) { arms(c.when, *c.else_); },
                                },
                                x.form);
                   },
                   [](ParameterE&) {},
                   [](ErrorE&) {},
                   [](PatternPredicateE&) {},
                   [](ExistentialSubqueryE&) {},
               },
               e.node);
  });
}

// The shared walk of the two reference tests: `hit` decides for a VarE,
// `top` tells whether the node is the item itself (or under its top AS).
template <class Hit>
bool references(const ExprE& e, bool top, const Hit& hit);

// Operands lie below the item, so they are tested with `top` false even when the operator is
// itself the item.
template <class Hit>
bool any_ref(const std::vector<ExprE>& items, const Hit& hit) {
  for (const ExprE& item : items) {
    if (references(item, false, hit)) return true;
  }
  return false;
}

template <class Hit>
bool references(const ExprE& e, bool top, const Hit& hit) {
  return ql::guarded_recursion([&] {
    // For children that no longer count as the item itself. AliasE is the one node that hands
    // `top` on unchanged, so a name directly under AS is still at the top.
    auto sub = [&](const ExprE& child) { return references(child, false, hit); };
    return std::visit(
        ql::Overloaded{
            [&](const VarE& x) { return hit(x.name, top); },
            [&](const StringOpE& x) { return any_ref(x.operands, hit); },
            [&](const ListOpE& x) { return any_ref(x.operands, hit); },
            [&](const ListE& x) { return any_ref(x.items, hit); },
            [&](const AliasE& x) { return references(*x.expr, top, hit); },
            [&](const ComparisonOpE& x) { return any_ref(x.operands, hit); },
            [&](const BooleanOpE& x) { return any_ref(x.operands, hit); },
            [&](const ArithmeticE& x) { return any_ref(x.operands, hit); },
            [&](const FunctionE& x) { return any_ref(x.args, hit); },
            [&](const MapE& x) {
              for (const MapEntry& entry : x.entries) {
                if (sub(entry.value)) return true;
              }
              return false;
            },
            [&](const GeneralOpE& x) {
              return std::visit(ql::Overloaded{
                                    [&](const ListSlice& o) {
                                      // An absent bound reads no variable.
                                      auto bound = [&](const RangeBound& b) {
                                        const auto* present = std::get_if<Bound>(&b);
                                        return present != nullptr && sub(*present->expr);
                                      };
                                      return sub(*o.list) || bound(o.range.start) || bound(o.range.end);
                                    },
                                    [&](const AddLabels& o) { return sub(*o.target); },
                                    [](const RemoveLabels&) { return false; },
                                    // A static key (the analyser writes it as a VarE)
                                    // names a property, not a variable.
                                    [&](const PropertyAccess& o) {
                                      return sub(*o.object) || (!expr_static_string(*o.key) && sub(*o.key));
                                    },
                                    [&](const ListAccess& o) { return sub(*o.list) || sub(*o.index); },
                                    [&](const Assign& o) { return sub(*o.target) || sub(*o.value); },
                                    [&](const PlusAssign& o) { return sub(*o.target) || sub(*o.value); },
                                    [&](const PlusPrime& o) { return sub(*o.lhs) || sub(*o.rhs); },
                                },
                                x.op);
            },
            [](const ValueE&) { return false; },
            [&](const ListComprehensionE& x) {
              // The source list is tested with the outer predicate, since the iterator does not
              // hide anything there: [x IN x | 1] reads the outer x.
              if (sub(*x.iterator.expression)) return true;
              // In the body the iterator's name reads the iterator, not the name outside.
              const std::function<bool(const std::string&, bool)> body = [&](const std::string& var, bool at_top) {
                // Holding the predicate as a std::function keeps the template recursion finite: a
                // nested comprehension uses `references` for this same type again, where a bare
                // lambda would give each level a new type to instantiate.
                return var != x.iterator.var && hit(var, at_top);
              };
              return (x.condition && references(**x.condition, false, body)) ||
                     (x.transform && references(**x.transform, false, body));
            },
            [](const PatternComprehensionE&) { return false; },
            [&](const CaseE& x) {
              auto arms = [&](const std::vector<When>& when, const ExprE& else_) {
                for (const When& arm : when) {
                  if (sub(arm.predicate_or_value) || sub(*arm.result)) return true;
                }
                return sub(else_);
              };
              return std::visit(ql::Overloaded{
                                    [&](const SCase& c) { return sub(*c.test) || arms(c.when, *c.else_); },
                                    [&](const GCase& c) { return arms(c.when, *c.else_); },
                                },
                                x.form);
            },
            [](const ParameterE&) { return false; },
            [](const ErrorE&) { return false; },
            [](const PatternPredicateE&) { return false; },
            [](const ExistentialSubqueryE&) { return false; },
        },
        e.node);
  });
}

}  // namespace

// One map serves both roles, so CASE and comprehensions are read through as well. An empty map
// skips the walk and yields a plain copy.
ExprE rewrite_expr_aliases(const ExprE& expr, const AliasMap& aliases) {
  ExprE out = expr;
  if (!aliases.empty()) rewrite_in_place(out, aliases, &aliases);
  return out;
}

// With a -> n.age, the key a stays a, while a + 1 becomes n.age + 1. The null inner map is what
// leaves CASE and comprehensions as written.
ExprE rewrite_order_key(const ExprE& key, const AliasMap& aliases) {
  if (const auto* var = std::get_if<VarE>(&key.node); var != nullptr && aliases.contains(var->name)) return key;
  ExprE out = key;
  if (!aliases.empty()) rewrite_in_place(out, aliases, nullptr);
  return out;
}

ExprE rewrite_order_key(const ExprE& key, const AliasMap& aliases, const AliasMap& inner_aliases) {
  if (const auto* var = std::get_if<VarE>(&key.node); var != nullptr && aliases.contains(var->name)) return key;
  ExprE out = key;
  // Runs even when `aliases` is empty, unlike in the shorter form, because `inner_aliases` may
  // still have something to replace.
  rewrite_in_place(out, aliases, &inner_aliases);
  return out;
}

ExprE rewrite_order_item_aliases(const ExprE& key, const AliasMap& aliases) {
  // A bare name gets the same result from rewrite_expr_aliases; returning here saves copying the
  // key first.
  if (const auto* var = std::get_if<VarE>(&key.node)) {
    if (auto it = aliases.find(var->name); it != aliases.end()) return it->second;
  }
  return rewrite_expr_aliases(key, aliases);
}

bool same_order_keys(const std::vector<OrderBy>& a, const std::vector<OrderBy>& b, const AliasMap& aliases) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].order != b[i].order) return false;
    // With a -> n.age, the keys a + 1 and n.age + 1 have the same text after rewriting. A bare a
    // is kept by rewrite_order_key, so its text is compared as a, not as n.age.
    if (ql::debug_text(rewrite_order_key(a[i].expr, aliases)) != ql::debug_text(rewrite_order_key(b[i].expr, aliases))) {
      return false;
    }
  }
  return true;
}

// The position is ignored, so an expression that consists of the name alone counts as a reference.
bool expr_references_var(const ExprE& expr, std::string_view name) {
  return references(expr, false, [&](const std::string& var, bool) { return var == name; });
}

// The walk starts with `top` true. For the set {n}, n and n AS m answer false, while n.age answers
// true because the object is visited as a child.
bool expr_references_any_name(const ExprE& expr, NameLookup names) {
  return references(expr, true, [&](const std::string& var, bool top) { return !top && names.contains(var); });
}

IROperandT rename_operand_vars(const IROperandT& operand, const RenameMap& renames) {
  using O = IROperandT;
  // Each name is looked up once, so the renames a -> b and b -> a swap the two names; a name
  // without an entry is kept.
  auto renamed = [&](const std::string& name) {
    auto it = renames.find(name);
    return it != renames.end() ? it->second : name;
  };
  return std::visit(ql::Overloaded{
                        [&](const O::Prop& x) { return O(O::Prop{x.kind, renamed(x.var), x.key}); },
                        [&](const O::RowField& x) { return O(O::RowField{renamed(x.alias), x.field}); },
                        [&](const O::Label& x) { return O(O::Label{renamed(x.var), x.label}); },
                        [&](const O::Const& x) { return O(x); },
                        [&](const O::BindCol& x) { return O(x); },
                        [&](const O::Expr& x) { return O(O::Expr{rewrite_filter_expr_vars(x.expr, renames)}); },
                    },
                    operand.node);
}

}  // namespace nuxo::core
