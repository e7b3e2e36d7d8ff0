/*
 * Walks an analyzed expression depth first and answers yes at the first call whose name the
 * registry knows as an aggregate. The entry function wraps the registry in a finder and hands it
 * the root. The finder dispatches on the kind of expression, and each kind that is entered passes
 * its children back to the same dispatch, with small helpers for operand lists, CASE arms, range
 * bounds and pattern elements. The registry reference is the only state, so the answer depends on
 * nothing but the tree and the registry.
 */
#include "core/engine/ir/where_aggregates.h"

#include <type_traits>
#include <variant>

#include "ql/analyzer/pattern.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// The object is itself the visitor passed to std::visit, so a new alternative of the expression
// variant does not compile until it gets an overload here that says whether it is entered.
class AggregateFinder {
 public:
  explicit AggregateFinder(const FunctionRegistry& registry) : registry_(registry) {}

  // Each descent comes back through this method, so the stack guard sees every level of nesting.
  // An overload that visited a child's node directly would recurse without it.
  bool expr(const qa::ExprE& e) const {
    return ql::guarded_recursion([&] { return std::visit(*this, e.node); });
  }

  bool operator()(const qa::ComparisonOpE& x) const { return any(x.operands); }
  bool operator()(const qa::BooleanOpE& x) const {
    switch (x.op) {
      case qa::BooleanOp::And:
      case qa::BooleanOp::Or:
      case qa::BooleanOp::Not:
        return any(x.operands);
      case qa::BooleanOp::Xor:
      case qa::BooleanOp::In:
      case qa::BooleanOp::StartsWith:
      case qa::BooleanOp::EndsWith:
      case qa::BooleanOp::Contains:
        return false;
    }
    return false;
  }
  bool operator()(const qa::ArithmeticE& x) const { return any(x.operands); }
  // Both forms read else_ without testing it, so it must be set in the tree handed in. Only the
  // simple form has a test value to search.
  bool operator()(const qa::CaseE& x) const {
    return std::visit(ql::Overloaded{
                          [&](const qa::SCase& c) { return expr(*c.test) || arms(c.when) || expr(*c.else_); },
                          [&](const qa::GCase& c) { return arms(c.when) || expr(*c.else_); },
                      },
                      x.form);
  }
  bool operator()(const qa::AliasE& x) const { return expr(*x.expr); }
  // The condition and the transform are optional boxes, hence a presence test before the double
  // dereference. [x IN xs] has neither, and only its source list is searched.
  bool operator()(const qa::ListComprehensionE& x) const {
    return expr(*x.iterator.expression) || (x.condition && expr(**x.condition)) ||
           (x.transform && expr(**x.transform));
  }
  bool operator()(const qa::PatternComprehensionE& x) const {
    const qa::PatternComprehension& c = *x.comprehension;
    return pattern(c.pattern) || (c.where_ && expr(c.where_->expr)) || expr(*c.expr);
  }
  bool operator()(const qa::GeneralOpE& x) const {
    return std::visit(ql::Overloaded{
                          [&](const qa::PlusPrime& o) { return expr(*o.lhs) || expr(*o.rhs); },
                          [&](const qa::PropertyAccess& o) { return expr(*o.object) || expr(*o.key); },
                          [&](const qa::ListAccess& o) { return expr(*o.list) || expr(*o.index); },
                          [&](const qa::ListSlice& o) { return expr(*o.list) || range(o.range); },
                          [&](const qa::Assign& o) { return expr(*o.target) || expr(*o.value); },
                          [&](const qa::PlusAssign& o) { return expr(*o.target) || expr(*o.value); },
                          [&](const qa::AddLabels& o) { return expr(*o.target); },
                          [&](const qa::RemoveLabels& o) { return expr(*o.target); },
                      },
                      x.op);
  }
  // The name is asked first, so an aggregate answers without a look at its arguments. Where the
  // registry lists max, abs(max(n.x)) is found one level down, through the argument of abs.
  bool operator()(const qa::FunctionE& x) const {
    return lookup_aggregate_function(registry_, x.name) != nullptr || any(x.args);
  }
  bool operator()(const qa::PatternPredicateE& x) const { return pattern(x.pattern); }

  // Not entered, or holding no call.
  bool operator()(const qa::StringOpE&) const { return false; }
  bool operator()(const qa::ListOpE&) const { return false; }
  bool operator()(const qa::ValueE&) const { return false; }
  bool operator()(const qa::ListE&) const { return false; }
  bool operator()(const qa::VarE&) const { return false; }
  bool operator()(const qa::ParameterE&) const { return false; }
  bool operator()(const qa::ErrorE&) const { return false; }
  bool operator()(const qa::MapE&) const { return false; }
  bool operator()(const qa::ExistentialSubqueryE&) const { return false; }

 private:
  bool any(const std::vector<qa::ExprE>& items) const {
    for (const qa::ExprE& item : items) {
      if (expr(item)) return true;
    }
    return false;
  }
  // Shared by both CASE forms: the first part of an arm is a condition in one and a value to match
  // in the other, and either may hold a call.
  bool arms(const std::vector<qa::When>& when) const {
    for (const qa::When& arm : when) {
      if (expr(arm.predicate_or_value) || expr(*arm.result)) return true;
    }
    return false;
  }
  // An open bound, such as the end of xs[1..], holds another alternative than Bound and has no
  // expression to search.
  bool bound(const qa::RangeBound& b) const {
    const auto* present = std::get_if<qa::Bound>(&b);
    return present && expr(*present->expr);
  }
  bool range(const qa::Range& r) const { return bound(r.start) || bound(r.end); }
  bool properties(const std::vector<qa::MapEntry>& entries) const {
    for (const qa::MapEntry& entry : entries) {
      if (expr(entry.value)) return true;
    }
    return false;
  }
  // The hop range is optional and is tested before it is read. Its bounds are expressions like the
  // property values, so a call in either place counts.
  bool pattern(const std::vector<qa::PatternElement>& elements) const {
    for (const qa::PatternElement& element : elements) {
      const bool found = std::visit(ql::Overloaded{
                                        [&](const qa::NodePattern& n) { return properties(n.properties); },
                                        [&](const qa::RelationPattern& r) {
                                          return properties(r.properties) || (r.range && range(*r.range));
                                        },
                                    },
                                    element.node);
      if (found) return true;
    }
    return false;
  }

  const FunctionRegistry& registry_;
};

}  // namespace

// The finder keeps a reference to the registry and lives only for this call, so the registry has
// to outlast the call and no longer.
bool contains_aggregate_call(const qa::ExprE& expr, const FunctionRegistry& registry) {
  return AggregateFinder(registry).expr(expr);
}

}  // namespace nuxo::core
