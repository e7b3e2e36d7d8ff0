/*
 * Walks an expression tree and stops at the first variable read that nothing defines. Dispatch on
 * the node kind recurses into the operands in order until a variable is reached, whose name is
 * looked up in the two sets given by the caller and then on a stack of comprehension names.
 * Comprehensions push their names before their bodies are walked and drop them afterwards, so
 * scope follows the recursion. A default-built status means success, and the first error travels
 * up unchanged.
 */
#include "core/engine/ir/projection_scope_check.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/helpers.h"
#include "ql/analyzer/pattern.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;
using S = Status<QueryError>;

// A call of expr returns with iterators_ as it found it, on an error too, so a sibling expression
// never sees the names of the comprehension beside it.
class DefinedCheck {
 public:
  DefinedCheck(NameLookup graph, NameLookup known) : graph_(graph), known_(known) {}

  // Every nested expression comes back through here, so the stack guard wraps each level of a
  // deeply nested query.
  S expr(const ExprE& e) {
    return ql::guarded_recursion([&] {
      return std::visit(
          ql::Overloaded{
              [&](const StringOpE& x) { return all(x.operands); },
              [&](const ListOpE& x) { return all(x.operands); },
              [&](const ComparisonOpE& x) { return all(x.operands); },
              [&](const BooleanOpE& x) { return all(x.operands); },
              [&](const ArithmeticE& x) { return all(x.operands); },
              [&](const ListE& x) { return all(x.items); },
              [&](const FunctionE& x) { return all(x.args); },
              [&](const MapE& x) {
                for (const MapEntry& entry : x.entries) {
                  if (S r = expr(entry.value); !r) return r;
                }
                return S{};
              },
              [&](const AliasE& x) { return expr(*x.expr); },
              [&](const VarE& x) { return var(x.name); },
              [&](const ListComprehensionE& x) {
                // The list is walked before the iterator is pushed, because it belongs to the
                // outer scope: in `[x IN x | x]` the middle x must be defined outside, while the
                // last x is the iterator.
                if (S r = expr(*x.iterator.expression); !r) return r;
                iterators_.push_back(x.iterator.var);
                // Starts as success, so a missing condition or transform passes. An error skips
                // what is left but still reaches the pop below; an early return here would leave
                // the iterator in scope.
                S r;
                if (x.condition) r = expr(**x.condition);
                if (r && x.transform) r = expr(**x.transform);
                iterators_.pop_back();
                return r;
              },
              [&](const PatternComprehensionE& x) {
                // The pattern's own variables are in scope inside it.
                const std::size_t outer = iterators_.size();
                // A pattern can bind any number of names, so the old stack size is kept instead of
                // counting pops. With one outer iterator, `(a)-[r]->(b)` grows the stack from 1 to
                // 4 and the resize brings it back to 1.
                for (const PatternElement& element : x.comprehension->pattern) {
                  std::visit([&](const auto& part) {
                    if (part.var) iterators_.push_back(*part.var);
                  }, element.node);
                }
                S r;
                if (x.comprehension->where_) r = expr(x.comprehension->where_->expr);
                if (r) r = expr(*x.comprehension->expr);
                iterators_.resize(outer);
                return r;
              },
              [&](const CaseE& x) {
                return std::visit(ql::Overloaded{
                                      [&](const SCase& c) {
                                        if (S r = expr(*c.test); !r) return r;
                                        // Both CASE forms dereference else_ without a test, so the
                                        // node has to carry one.
                                        return arms(c.when, *c.else_);
                                      },
                                      [&](const GCase& c) { return arms(c.when, *c.else_); },
                                  },
                                  x.form);
              },
              [&](const GeneralOpE& x) {
                return std::visit(ql::Overloaded{
                                      [&](const PropertyAccess& o) {
                                        if (S r = expr(*o.object); !r) return r;
                                        // A key known as a constant string reads no variable:
                                        // `n.name` needs only n. A computed key is an expression
                                        // of its own and is walked.
                                        if (expr_static_string(*o.key)) return S{};
                                        return expr(*o.key);
                                      },
                                      [&](const ListAccess& o) { return two(*o.list, *o.index); },
                                      [&](const Assign& o) { return two(*o.target, *o.value); },
                                      [&](const PlusAssign& o) { return two(*o.target, *o.value); },
                                      [&](const PlusPrime& o) { return two(*o.lhs, *o.rhs); },
                                      [&](const ListSlice& o) {
                                        if (S r = expr(*o.list); !r) return r;
                                        // An open end, as in `xs[1..]`, holds no Bound and passes
                                        // as success.
                                        if (S r = bound(o.range.start); !r) return r;
                                        return bound(o.range.end);
                                      },
                                      [&](const AddLabels& o) { return expr(*o.target); },
                                      [&](const RemoveLabels& o) { return expr(*o.target); },
                                  },
                                  x.op);
              },
              [](const ValueE&) { return S{}; },
              [](const ParameterE&) { return S{}; },
              [](const ErrorE&) { return S{}; },
              [](const PatternPredicateE&) { return S{}; },
              [](const ExistentialSubqueryE&) { return S{}; },
          },
          e.node);
    });
  }

 private:
  S var(const std::string& name) {
    if (name == "*" || graph_.contains(name) || known_.contains(name)) return {};
    // Only membership matters, so a shadowed name may sit on the stack twice: in `[x IN a | [x IN
    // b | x]]` the inner pop removes one x and the outer one stays visible.
    if (std::find(iterators_.begin(), iterators_.end(), name) != iterators_.end()) return {};
    return Err(QueryError::invalid_query(msg::undefined_variable(name)));
  }
  S all(const std::vector<ExprE>& items) {
    for (const ExprE& item : items) {
      if (S r = expr(item); !r) return r;
    }
    return {};
  }
  // Left before right: when both sides hold an undefined name, the left one is reported.
  S two(const ExprE& a, const ExprE& b) {
    if (S r = expr(a); !r) return r;
    return expr(b);
  }
  S bound(const RangeBound& b) {
    const auto* present = std::get_if<Bound>(&b);
    return present != nullptr ? expr(*present->expr) : S{};
  }
  S arms(const std::vector<When>& when, const ExprE& else_) {
    for (const When& arm : when) {
      if (S r = two(arm.predicate_or_value, *arm.result); !r) return r;
    }
    return expr(else_);
  }

  NameLookup graph_;
  NameLookup known_;
  // Names bound by the enclosing comprehensions, innermost last.
  std::vector<std::string> iterators_;
};

}  // namespace

// A new checker for each call, so the walk starts with no iterator in scope.
Status<QueryError> check_expr_vars_defined(const ExprE& expr, NameLookup graph_names, NameLookup known_names) {
  return DefinedCheck(graph_names, known_names).expr(expr);
}

}  // namespace nuxo::core
