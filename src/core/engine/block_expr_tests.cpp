/*
 * Walks analysed expression trees to answer questions about the aggregates and variables in them.
 * The three yes/no tests check the current node themselves and hand their own recursion to
 * any_child, which knows the children of each node kind and which of them lie inside a
 * comprehension's scope. Collecting free names uses a separate walk, because it has to tell
 * "nothing found" from "cannot be told", and it carries one mutable set of bound names down the
 * tree.
 */
#include "core/engine/block_expr_tests.h"

#include <variant>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/helpers.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// Whether f(child, iterator) holds for a child that the block tests search;
// `iterator` is the comprehension's variable for its condition and
// transform, null elsewhere.
template <class F>
bool any_child(const ExprE& e, F&& f) {
  auto any = [&](const std::vector<ExprE>& items) {
    for (const ExprE& item : items) {
      if (f(item, nullptr)) return true;
    }
    return false;
  };
  auto bound = [&](const RangeBound& b) {
    const auto* present = std::get_if<Bound>(&b);
    return present != nullptr && f(*present->expr, nullptr);
  };
  // There is no catch-all arm, so a new node kind does not compile until someone decides here
  // which of its children are searched.
  return std::visit(
      ql::Overloaded{
          [&](const StringOpE& x) { return any(x.operands); },
          [&](const ListOpE& x) { return any(x.operands); },
          [&](const ComparisonOpE& x) { return any(x.operands); },
          [&](const BooleanOpE& x) { return any(x.operands); },
          [&](const ArithmeticE& x) { return any(x.operands); },
          [&](const ListE& x) { return any(x.items); },
          [&](const FunctionE& x) { return any(x.args); },
          [&](const AliasE& x) { return f(*x.expr, nullptr); },
          [&](const MapE& x) {
            for (const MapEntry& entry : x.entries) {
              if (f(entry.value, nullptr)) return true;
            }
            return false;
          },
          [&](const ListComprehensionE& x) {
            // Only the condition and transform run with the variable in scope; the source is
            // evaluated outside it and gets null. Looking for x in [x IN x | 1] thus finds the
            // source, while in [x IN xs | x] the callback can skip the transform.
            const std::string* it = &x.iterator.var;
            return f(*x.iterator.expression, nullptr) || (x.condition && f(**x.condition, it)) ||
                   (x.transform && f(**x.transform, it));
          },
          [&](const GeneralOpE& x) {
            return std::visit(ql::Overloaded{
                                  [&](const PlusPrime& o) { return f(*o.lhs, nullptr) || f(*o.rhs, nullptr); },
                                  // A static key names a property, not a variable.
                                  [&](const PropertyAccess& o) {
                                    return f(*o.object, nullptr) || (!expr_static_string(*o.key) && f(*o.key, nullptr));
                                  },
                                  [&](const ListAccess& o) { return f(*o.list, nullptr) || f(*o.index, nullptr); },
                                  [&](const ListSlice& o) {
                                    return f(*o.list, nullptr) || bound(o.range.start) || bound(o.range.end);
                                  },
                                  [&](const Assign& o) { return f(*o.target, nullptr) || f(*o.value, nullptr); },
                                  [&](const PlusAssign& o) { return f(*o.target, nullptr) || f(*o.value, nullptr); },
                                  [&](const AddLabels& o) { return f(*o.target, nullptr); },
                                  [&](const RemoveLabels& o) { return f(*o.target, nullptr); },
                              },
                              x.op);
          },
          [](const ValueE&) { return false; },
          [](const VarE&) { return false; },
          [&](const CaseE& x) {
            auto arms = [&](const std::vector<When>& when, const ExprE& else_) {
              for (const When& arm : when) {
                if (f(arm.predicate_or_value, nullptr) || f(*arm.result, nullptr)) return true;
              }
              return f(else_, nullptr);
            };
            return std::visit(ql::Overloaded{
                                  [&](const SCase& c) { return f(*c.test, nullptr) || arms(c.when, *c.else_); },
                                  [&](const GCase& c) { return arms(c.when, *c.else_); },
                              },
                              x.form);
          },
          [](const PatternComprehensionE&) { return false; },
          [](const ParameterE&) { return false; },
          [](const ErrorE&) { return false; },
          [](const PatternPredicateE&) { return false; },
          [](const ExistentialSubqueryE&) { return false; },
      },
      e.node);
}

bool collect(const ExprE& e, NameSet& into, NameSet& bound);

// Ends at the first element that cannot be told, leaving in `into` whatever the earlier elements
// added; an empty list succeeds.
bool collect_all(const std::vector<ExprE>& items, NameSet& into, NameSet& bound) {
  for (const ExprE& item : items) {
    if (!collect(item, into, bound)) return false;
  }
  return true;
}

// `bound` is shared by the whole walk and changed on the way down, so each call must leave it as
// it found it, on failure too. Unlike in any_child, false here means refusal, so partial results
// are joined with && and an absent slice end counts as true.
bool collect(const ExprE& e, NameSet& into, NameSet& bound) {
  return ql::guarded_recursion([&] {
    auto sub = [&](const ExprE& child) { return collect(child, into, bound); };
    auto range = [&](const RangeBound& b) {
      const auto* present = std::get_if<Bound>(&b);
      return present == nullptr || sub(*present->expr);
    };
    return std::visit(
        ql::Overloaded{
            [&](const VarE& x) {
              if (x.name != "*" && !bound.contains(x.name)) into.insert(x.name);
              return true;
            },
            [&](const StringOpE& x) { return collect_all(x.operands, into, bound); },
            [&](const ListOpE& x) { return collect_all(x.operands, into, bound); },
            [&](const ComparisonOpE& x) { return collect_all(x.operands, into, bound); },
            [&](const BooleanOpE& x) { return collect_all(x.operands, into, bound); },
            [&](const ArithmeticE& x) { return collect_all(x.operands, into, bound); },
            [&](const ListE& x) { return collect_all(x.items, into, bound); },
            [&](const FunctionE& x) { return collect_all(x.args, into, bound); },
            [&](const AliasE& x) { return sub(*x.expr); },
            [&](const MapE& x) {
              for (const MapEntry& entry : x.entries) {
                if (!sub(entry.value)) return false;
              }
              return true;
            },
            [&](const CaseE& x) {
              auto arms = [&](const std::vector<When>& when, const ExprE& else_) {
                for (const When& arm : when) {
                  if (!sub(arm.predicate_or_value) || !sub(*arm.result)) return false;
                }
                return sub(else_);
              };
              return std::visit(ql::Overloaded{
                                    [&](const SCase& c) { return sub(*c.test) && arms(c.when, *c.else_); },
                                    [&](const GCase& c) { return arms(c.when, *c.else_); },
                                },
                                x.form);
            },
            [&](const ListComprehensionE& x) {
              // The source is collected before the variable is bound, since it belongs to the
              // outer scope: [x IN x | x] reports x, from its source alone.
              if (!sub(*x.iterator.expression)) return false;
              // insert tells whether the name was new. In [x IN xs | [x IN ys | x] + x] the inner
              // comprehension finds x already bound and leaves it so; erasing it there would make
              // the last x look free.
              const bool added = bound.insert(x.iterator.var).second;
              // Kept in a variable instead of returned at once, so that a refusal in the condition
              // or transform still reaches the erase below.
              const bool ok = (!x.condition || sub(**x.condition)) && (!x.transform || sub(**x.transform));
              if (added) bound.erase(x.iterator.var);
              return ok;
            },
            [&](const GeneralOpE& x) {
              return std::visit(ql::Overloaded{
                                    [&](const PropertyAccess& o) {
                                      // The object can refuse on its own. A static key then
                                      // succeeds without being visited, as a visit would add the
                                      // property name to `into` as a variable.
                                      if (!sub(*o.object)) return false;
                                      return expr_static_string(*o.key).has_value() || sub(*o.key);
                                    },
                                    [&](const PlusPrime& o) { return sub(*o.lhs) && sub(*o.rhs); },
                                    [&](const ListAccess& o) { return sub(*o.list) && sub(*o.index); },
                                    [&](const ListSlice& o) {
                                      return sub(*o.list) && range(o.range.start) && range(o.range.end);
                                    },
                                    [&](const Assign& o) { return sub(*o.target) && sub(*o.value); },
                                    [&](const PlusAssign& o) { return sub(*o.target) && sub(*o.value); },
                                    [&](const AddLabels& o) { return sub(*o.target); },
                                    [&](const RemoveLabels& o) { return sub(*o.target); },
                                },
                                x.op);
            },
            [](const ValueE&) { return true; },
            [](const ParameterE&) { return true; },
            [](const ErrorE&) { return true; },
            [](const PatternComprehensionE&) { return false; },
            [](const PatternPredicateE&) { return false; },
            [](const ExistentialSubqueryE&) { return false; },
        },
        e.node);
  });
}

}  // namespace

// Tests the node itself before its children, so a call to another function still has its arguments
// searched: coalesce(sum(x), 0) is true through sum.
bool expr_has_aggregate_call(const ExprE& expr) {
  return ql::guarded_recursion([&] {
    if (const auto* call = std::get_if<FunctionE>(&expr.node); call && is_aggregate_function_name(call->name)) {
      return true;
    }
    return any_child(expr, [](const ExprE& child, const std::string*) { return expr_has_aggregate_call(child); });
  });
}

bool expr_mentions_name(const ExprE& expr, std::string_view name) {
  return ql::guarded_recursion([&] {
    if (const auto* var = std::get_if<VarE>(&expr.node)) return var->name == name;
    return any_child(expr, [&](const ExprE& child, const std::string* iterator) {
      // A comprehension that rebinds the name gives false for this child only; the search goes on
      // with the others. For x, [x IN xs WHERE x > 1 | x] is false, as xs differs and the other
      // two are skipped.
      return !(iterator != nullptr && *iterator == name) && expr_mentions_name(child, name);
    });
  });
}

// `top` survives aliases and turns false below the first other node. With names {n} and `top`
// true, n and n AS m give false, while n.age and n + 1 give true.
bool expr_mentions_name_nested(const ExprE& expr, const NameSet& names, bool top) {
  return ql::guarded_recursion([&] {
    if (const auto* var = std::get_if<VarE>(&expr.node)) return !top && names.contains(var->name);
    // Handled apart from any_child, whose callback below passes false and would make n in n AS m
    // count as nested.
    if (const auto* alias = std::get_if<AliasE>(&expr.node)) return expr_mentions_name_nested(*alias->expr, names, top);
    return any_child(expr, [&](const ExprE& child, const std::string* iterator) {
      if (iterator != nullptr && names.contains(*iterator)) {
        // The set is still needed whole for the sibling children, so the shadowed name is taken
        // out of a copy; the other names are still looked for.
        NameSet narrowed = names;
        narrowed.erase(*iterator);
        return expr_mentions_name_nested(child, narrowed, false);
      }
      return expr_mentions_name_nested(child, names, false);
    });
  });
}

// The walk needs a set it can change, so it gets a copy of `bound`. On false, `into` may already
// hold names found before the refusal and is not a full answer.
bool collect_free_names(const ExprE& expr, NameSet& into, const NameSet& bound) {
  NameSet scope = bound;
  return collect(expr, into, scope);
}

// Unnamed elements are skipped and a name used twice is kept once. The variable of a pattern as a
// whole, Pattern::var, is not included.
NameSet pattern_var_names(const std::vector<Pattern>& patterns) {
  NameSet names;
  for (const Pattern& pattern : patterns) {
    for (const PatternElement& element : pattern.pattern) {
      const std::optional<std::string>& var =
          std::visit([](const auto& e) -> const std::optional<std::string>& { return e.var; }, element.node);
      if (var) names.insert(*var);
    }
  }
  return names;
}

}  // namespace nuxo::core
