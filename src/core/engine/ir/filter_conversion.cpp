/*
 * Turns filter trees that refer to variables by name into trees that refer to them by slot. A
 * single template, convert, rebuilds the tree shape, and each public entry passes it two callbacks
 * that decide how an operand and a correlation are resolved. The first failing callback ends the
 * conversion and its error travels up unchanged. The name collector is a separate read-only walk
 * over the same tree that resolves nothing.
 */
#include "core/engine/ir/filter_conversion.h"

#include <exception>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/helpers.h"
#include "core/engine/ir/symbol_resolution.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using F = IRFilterT;
using FI = IRFilterIdT;
using OI = IROperandIdT;
using R = Result<FI, QueryError>;

// The structure of a filter conversion; the operands and correlations are
// the caller's.
template <class Operand, class Correlation>
R convert(const F& filter, Operand& operand, Correlation& correlation) {
  // The result is a new tree; the input filter is left untouched.
  return ql::guarded_recursion([&]() -> R {
    return std::visit(
        ql::Overloaded{
            [&](const F::Pred& p) -> R {
              // The flag tells the callback which side it resolves, because acc_strict treats
              // expressions on the two sides differently. The left side goes first, so its error
              // wins when both sides fail.
              auto lhs = operand(p.predicate.lhs, true);
              if (!lhs) return Err(std::move(lhs).error());
              // Stays empty for a unary operator, keeping the rule that those comparisons have no
              // right operand.
              std::optional<OI> rhs;
              if (p.predicate.rhs) {
                auto r = operand(*p.predicate.rhs, false);
                if (!r) return Err(std::move(r).error());
                rhs = std::move(r).value();
              }
              return FI(FI::Pred{IRPredicateIdT{std::move(lhs).value(), p.predicate.op, std::move(rhs)}});
            },
            [&](const F::ExistsPattern& p) -> R {
              auto elements = resolve_pattern_elements(p.pattern.elements, correlation);
              if (!elements) return Err(std::move(elements).error());
              // The elements are resolved, but where_ is copied over as it stands, without passing
              // through `operand`.
              return FI(FI::ExistsPattern{IRExistsPattern<VarSlot>{std::move(elements).value(), p.pattern.where_}});
            },
            [&](const F::ExistsSubquery& q) -> R {
              // The subquery keeps its correlations by name; each must resolve.
              for (const IRPatternCorrelationT& c : q.subquery.correlations) {
                auto resolved = correlation(c);
                if (!resolved) return Err(std::move(resolved).error());
              }
              return FI(FI::ExistsSubquery{q.subquery});
            },
            [&](const F::And& a) -> R {
              // Children are converted one for one and in order, so an empty And stays an empty
              // And and nothing is flattened here.
              std::vector<FI> children;
              for (const F& child : a.children) {
                auto c = convert(child, operand, correlation);
                // `c` already has the return type, so the failed result is passed up whole and the
                // children built so far are dropped.
                if (!c) return c;
                children.push_back(std::move(c).value());
              }
              return FI(FI::And{std::move(children)});
            },
            [&](const F::Or& o) -> R {
              std::vector<FI> children;
              for (const F& child : o.children) {
                auto c = convert(child, operand, correlation);
                if (!c) return c;
                children.push_back(std::move(c).value());
              }
              return FI(FI::Or{std::move(children)});
            },
            [&](const F::Not& n) -> R {
              auto c = convert(*n.child, operand, correlation);
              if (!c) return c;
              return FI(FI::Not{std::move(c).value()});
            },
        },
        filter.node);
  });
}

// Looks at operands that are directly a Prop. Names inside an Expr, Label or RowField operand are
// not reported, so the list is not a full set of the variables a filter reads.
void collect(const F& filter, std::vector<std::string>& out) {
  ql::guarded_recursion([&] {
    std::visit(ql::Overloaded{
                   [&](const F::Pred& p) {
                     if (const auto* prop = std::get_if<IROperandT::Prop>(&p.predicate.lhs.node)) out.push_back(prop->var);
                     if (p.predicate.rhs) {
                       if (const auto* prop = std::get_if<IROperandT::Prop>(&p.predicate.rhs->node)) {
                         out.push_back(prop->var);
                       }
                     }
                   },
                   [&](const F::ExistsPattern& p) {
                     for (const IRPatternElemT& element : p.pattern.elements) {
                       const auto& c =
                           std::visit([](const auto& e) -> const auto& { return e.correlation; }, element.node);
                       // An element without a correlation adds nothing; one that has it reports
                       // the alias, whereas a subquery's correlations below report `var`.
                       if (c) out.push_back(c->alias);
                     }
                   },
                   [&](const F::ExistsSubquery& q) {
                     for (const IRPatternCorrelationT& c : q.subquery.correlations) out.push_back(c.var);
                   },
                   [&](const F::And& a) {
                     for (const F& child : a.children) collect(child, out);
                   },
                   [&](const F::Or& o) {
                     for (const F& child : o.children) collect(child, out);
                   },
                   [&](const F::Not& n) { collect(*n.child, out); },
               },
               filter.node);
  });
}

}  // namespace

Result<IRFilterIdT, QueryError> acc_strict(const IRFilterT& filter, const NameMap& names) {
  // An empty outer map makes expressions see `names` alone.
  return acc_strict(filter, names, NameMap{});
}

Result<IRFilterIdT, QueryError> acc_strict(const IRFilterT& filter, const NameMap& names, const NameMap& outer) {
  NameMap with_outer;
  if (!outer.empty()) {
    // `names` is copied first and insert does not replace keys already present, so the inner scope
    // wins. If n is in both maps and x only in `outer`, n keeps its slot from `names` and x gets
    // the one from `outer`.
    with_outer = names;
    with_outer.insert(outer.begin(), outer.end());
  }
  // Without outer names the caller's map is used directly and no copy is made. This merged view
  // serves Expr operands alone; properties, labels and correlations look in `names`.
  const NameMap& expr_names = outer.empty() ? names : with_outer;
  auto operand = [&](const IROperandT& o, bool lhs) -> Result<OI, QueryError> {
    return std::visit(
        ql::Overloaded{
            [&](const IROperandT::Prop& x) -> Result<OI, QueryError> {
              if (auto found = names.find(x.var); found != names.end()) return OI(OI::Prop{x.kind, found->second, x.key});
              // A variable found only in `outer` also ends here: its property becomes a row field
              // rather than a Prop with the outer slot.
              return OI(OI::RowField{x.var, x.key});
            },
            [&](const IROperandT::Label& x) -> Result<OI, QueryError> {
              if (auto found = names.find(x.var); found != names.end()) return OI(OI::Label{found->second, x.label});
              // A label test has no row-field form to fall back on, so a missing name is an
              // internal error.
              return Err(internal_error(msg::acc_strict_missing_label(x.var)));
            },
            [&](const IROperandT::RowField& x) -> Result<OI, QueryError> { return OI(OI::RowField{x.alias, x.field}); },
            [&](const IROperandT::Const& x) -> Result<OI, QueryError> { return OI(OI::Const{x.value}); },
            [&](const IROperandT::BindCol& x) -> Result<OI, QueryError> { return OI(OI::BindCol{x.column}); },
            [&](const IROperandT::Expr& x) -> Result<OI, QueryError> {
              // The two sides use different resolvers, which is why convert passes the side along.
              auto resolved = lhs ? resolve_expr_strict(x.expr, expr_names) : resolve_filter_sym(x.expr, expr_names);
              if (!resolved) return Err(std::move(resolved).error());
              return OI(OI::Expr{std::move(resolved).value()});
            },
        },
        o.node);
  };
  auto correlation = [&](const IRPatternCorrelationT& c) { return resolve_correlated_var(c, names); };
  return convert(filter, operand, correlation);
}

Result<IRFilterIdT, QueryError> resolve_global_filter(const IRFilterT& filter, const VarScopes& scopes) {
  // Runs before the conversion so that an unknown name is reported as an invalid query with the
  // check's own text, not as whatever error a resolver would give.
  if (std::optional<std::string> unknown = check_global_filter_refs(filter, scopes)) {
    return Err(QueryError::invalid_query(std::move(*unknown)));
  }
  // The side flag is ignored: global operands resolve the same way on the left and the right.
  auto operand = [&](const IROperandT& o, bool) { return resolve_filter_sym_global_with_unwind(o, scopes); };
  auto correlation = [&](const IRPatternCorrelationT& c) { return resolve_global_graph_var(c, scopes.nodes, scopes.rels); };
  // Covers the conversion but not the reference check above, whose exceptions would reach the
  // caller.
  try {
    return convert(filter, operand, correlation);
  } catch (...) {
    // An exception from a resolver becomes an ordinary error result. std::current_exception has to
    // be called inside the handler, where the exception is still active.
    return Err(internal_error(guard_resolver_panic(std::current_exception())));
  }
}

std::vector<std::string> collect_filter_var_names(const IRFilterT& filter) {
  std::vector<std::string> out;
  collect(filter, out);
  return out;
}

}  // namespace nuxo::core
