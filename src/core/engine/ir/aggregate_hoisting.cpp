/*
 * Finds aggregate calls inside expressions and lifts them out, leaving a variable in the place of
 * each. has_aggregate() only answers whether there is one, while Hoister rewrites a copy and
 * appends the lifted calls, under generated names, to a list the caller owns. The two walks
 * descend into different node kinds and recognise aggregates through different lookups, so the
 * answer of one does not stand for the other. Two further matchers recognise v.k and count(v.k) on
 * variables outside a given set of names.
 */
#include "core/engine/ir/aggregate_hoisting.h"

#include <variant>

#include "core/engine/ir/helpers.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// Declared ahead because it and has_aggregate() call each other.
bool any_of(const std::vector<ExprE>& items);

// Stops at the first aggregate found. Every node kind is spelled out without a catch-all, so a new
// kind fails to compile until someone decides whether to descend into it.
bool has_aggregate(const ExprE& e) {
  return ql::guarded_recursion([&] {
    return std::visit(
        ql::Overloaded{
            [](const StringOpE& x) { return any_of(x.operands); },
            [](const ListOpE& x) { return any_of(x.operands); },
            [](const ComparisonOpE& x) { return any_of(x.operands); },
            [](const BooleanOpE& x) { return any_of(x.operands); },
            [](const ArithmeticE& x) { return any_of(x.operands); },
            [](const ListE& x) { return any_of(x.items); },
            [](const AliasE& x) { return has_aggregate(*x.expr); },
            [](const FunctionE& x) { return is_aggregate_function_name(x.name) || any_of(x.args); },
            [](const MapE& x) {
              for (const MapEntry& entry : x.entries) {
                if (has_aggregate(entry.value)) return true;
              }
              return false;
            },
            [](const GeneralOpE& x) {
              return std::visit(
                  ql::Overloaded{
                      [](const PlusPrime& o) { return has_aggregate(*o.lhs) || has_aggregate(*o.rhs); },
                      [](const PropertyAccess& o) { return has_aggregate(*o.object) || has_aggregate(*o.key); },
                      [](const ListAccess& o) { return has_aggregate(*o.list) || has_aggregate(*o.index); },
                      [](const Assign& o) { return has_aggregate(*o.target) || has_aggregate(*o.value); },
                      [](const PlusAssign& o) { return has_aggregate(*o.target) || has_aggregate(*o.value); },
                      [](const ListSlice& o) {
                        // A slice may lack either bound, as in list[1..]; a missing one contains
                        // no aggregate.
                        auto bound = [](const RangeBound& b) {
                          const auto* present = std::get_if<Bound>(&b);
                          return present != nullptr && has_aggregate(*present->expr);
                        };
                        return has_aggregate(*o.list) || bound(o.range.start) || bound(o.range.end);
                      },
                      [](const AddLabels& o) { return has_aggregate(*o.target); },
                      [](const RemoveLabels&) { return false; },
                  },
                  x.op);
            },
            [](const ValueE&) { return false; },
            [](const ListComprehensionE&) { return false; },
            [](const PatternComprehensionE&) { return false; },
            [](const CaseE&) { return false; },
            [](const VarE&) { return false; },
            [](const ParameterE&) { return false; },
            [](const ErrorE&) { return false; },
            [](const PatternPredicateE&) { return false; },
            [](const ExistentialSubqueryE&) { return false; },
        },
        e.node);
  });
}

// An empty list gives false.
bool any_of(const std::vector<ExprE>& items) {
  for (const ExprE& item : items) {
    if (has_aggregate(item)) return true;
  }
  return false;
}

// Holds references to the caller's registry, counter and list, so it must not outlive them;
// hoist_nested_aggregates() uses it as a temporary.
class Hoister {
 public:
  Hoister(const FunctionRegistry& registry, std::size_t& counter, std::vector<ExprE>& hoisted)
      : registry_(registry), counter_(counter), hoisted_(hoisted) {}

  // Rewrites `e` in place; true when a call was taken out of it.
  bool visit(ExprE& e, bool keep_top) {
    return ql::guarded_recursion([&] {
      return std::visit(
          ql::Overloaded{
              [&](FunctionE& x) {
                // With keep_top an aggregate at the top, or directly under an alias, stays where
                // it is, but its arguments are visited without the flag. A call that is lifted
                // goes out whole, and its arguments are not searched.
                if (!keep_top && lookup_aggregate_function(registry_, x.name) != nullptr) {
                  // With the counter at 3 the name is __agg_3 and the next call gets __agg_4.
                  std::string name = "__agg_" + std::to_string(counter_++);
                  // The name is copied here because the next line moves it. Moving e also empties
                  // the node that x refers to, so x must not be used from here on, and the branch
                  // returns at once.
                  hoisted_.push_back(AliasE{std::move(e), name});
                  e = VarE{std::move(name)};
                  return true;
                }
                return all(x.args);
              },
              [&](AliasE& x) { return visit(*x.expr, keep_top); },
              [&](ListE& x) { return all(x.items); },
              [&](ListComprehensionE& x) {
                // The parts of a comprehension are visited as list, condition, transform; the last
                // two may be absent.
                bool any = visit(*x.iterator.expression, false);
                if (x.condition) any = visit(**x.condition, false) || any;
                if (x.transform) any = visit(**x.transform, false) || any;
                return any;
              },
              [&](CaseE& x) {
                return std::visit(ql::Overloaded{
                                      [&](SCase& c) {
                                        // Visited in written order, so CASE count(a) WHEN 1 THEN
                                        // count(b) ELSE 0 END numbers count(a) before count(b).
                                        // The else branch is dereferenced without a test, so the
                                        // node must have one.
                                        bool any = visit(*c.test, false);
                                        any = arms(c.when) || any;
                                        return visit(*c.else_, false) || any;
                                      },
                                      [&](GCase& c) {
                                        bool any = arms(c.when);
                                        return visit(*c.else_, false) || any;
                                      },
                                  },
                                  x.form);
              },
              [&](ComparisonOpE& x) { return all(x.operands); },
              [&](BooleanOpE& x) { return all(x.operands); },
              [&](ArithmeticE& x) { return all(x.operands); },
              [&](MapE& x) {
                bool any = false;
                for (MapEntry& entry : x.entries) any = visit(entry.value, false) || any;
                return any;
              },
              [&](GeneralOpE& x) {
                return std::visit(ql::Overloaded{
                                      [&](PlusPrime& o) { return two(*o.lhs, *o.rhs); },
                                      [&](PropertyAccess& o) { return two(*o.object, *o.key); },
                                      [&](ListAccess& o) { return two(*o.list, *o.index); },
                                      [&](Assign& o) { return two(*o.target, *o.value); },
                                      [&](PlusAssign& o) { return two(*o.target, *o.value); },
                                      [&](ListSlice& o) { return visit(*o.list, false); },
                                      [&](AddLabels& o) { return visit(*o.target, false); },
                                      [&](RemoveLabels& o) { return visit(*o.target, false); },
                                  },
                                  x.op);
              },
              [](StringOpE&) { return false; },
              [](ListOpE&) { return false; },
              [](ValueE&) { return false; },
              [](PatternComprehensionE&) { return false; },
              [](VarE&) { return false; },
              [](ParameterE&) { return false; },
              [](ErrorE&) { return false; },
              [](PatternPredicateE&) { return false; },
              [](ExistentialSubqueryE&) { return false; },
          },
          e.node);
    });
  }

 private:
  // Visits each item with keep_top off, since whatever lies below another node is nested.
  bool all(std::vector<ExprE>& items) {
    bool any = false;
    // visit() has to stand left of the ||. The other way round, the first hit would short-circuit
    // the rest and leave later aggregates in place.
    for (ExprE& item : items) any = visit(item, false) || any;
    return any;
  }
  bool two(ExprE& a, ExprE& b) {
    // Stored first so that both sides are visited, and in this order, whatever the first one
    // returns.
    const bool first = visit(a, false);
    return visit(b, false) || first;
  }
  // Goes arm by arm, condition before result, which fixes the order of names and of the hoisted
  // list.
  bool arms(std::vector<When>& when) {
    bool any = false;
    for (When& arm : when) {
      any = visit(arm.predicate_or_value, false) || any;
      any = visit(*arm.result, false) || any;
    }
    return any;
  }

  const FunctionRegistry& registry_;
  // Belongs to the caller, so that names stay distinct across several expressions hoisted with the
  // same counter.
  std::size_t& counter_;
  std::vector<ExprE>& hoisted_;
};

}  // namespace

bool hybrid_expr_has_aggregate(const ExprE& expr) { return has_aggregate(expr); }

// Works on a copy, so the caller's expression is unchanged. With the counter at 0, 1 + count(n)
// returns 1 + __agg_0 and true, appends count(n) aliased as __agg_0 and leaves the counter at 1.
// With keep_top, a bare count(n) comes back unchanged with false. Entries already in the list
// stay, as calls are only appended.
HoistedAggregates hoist_nested_aggregates(const ExprE& expr, const FunctionRegistry& registry, std::size_t& counter,
                                          std::vector<ExprE>& hoisted, bool keep_top) {
  ExprE out = expr;
  const bool any = Hoister(registry, counter, hoisted).visit(out, keep_top);
  return {std::move(out), any};
}

// Matches v.k and gives the pair of v and k, but only if v is not among graph_names.
std::optional<std::pair<std::string, std::string>> var_property_ref(const ExprE& expr, NameLookup graph_names) {
  const auto* general = std::get_if<GeneralOpE>(&expr.node);
  const auto* access = general != nullptr ? std::get_if<PropertyAccess>(&general->op) : nullptr;
  if (access == nullptr) return std::nullopt;
  // The object must be the variable itself; a longer chain such as v.a.b gives nothing.
  const auto* var = std::get_if<VarE>(&access->object->node);
  if (var == nullptr || graph_names.contains(var->name)) return std::nullopt;
  // A key without a static string value has no name to return, so it is no match.
  std::optional<std::string> key = expr_static_string(*access->key);
  if (!key) return std::nullopt;
  return std::pair{var->name, std::move(*key)};
}

// Matches count() in whatever case it is written, with exactly one argument that
// var_property_ref() accepts; count(r.x + 1) gives nothing.
std::optional<CountOfVarProperty> count_of_var_property(const ExprE& expr, NameLookup graph_names) {
  const auto* call = std::get_if<FunctionE>(&expr.node);
  if (call == nullptr || !types::ascii_iequals(call->name, "count") || call->args.size() != 1) return std::nullopt;
  auto property = var_property_ref(call->args[0], graph_names);
  if (!property) return std::nullopt;
  // Built before the strings are moved out below. The text is normalised: COUNT(distinct r.x) is
  // shown as count(DISTINCT r.x).
  std::string display = "count(" + std::string(call->distinct ? "DISTINCT " : "") + property->first + "." +
                        property->second + ")";
  return CountOfVarProperty{std::move(property->first), std::move(property->second), call->distinct,
                            std::move(display)};
}

}  // namespace nuxo::core
