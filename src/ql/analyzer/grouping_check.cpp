/*
 * Answers the questions that grouping raises about analysed expressions: which aggregate calls
 * they hold, which variable stands outside both the grouping keys and the aggregates, and how they
 * read once projected columns replace equal sub-expressions. Each walk is a recursive function
 * that tests the node itself first and then takes its children from for_each_child, which also
 * reports the variable a comprehension binds for a child. The recursion runs under
 * guarded_recursion at every level.
 */
#include "ql/analyzer/grouping_check.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

#include "ql/analyzer/pattern.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"

namespace nuxo::ql::analyzer {
namespace {

constexpr std::array<std::string_view, 8> kAggregates = {"count", "sum",     "avg",           "min",
                                                         "max",   "collect", "percentileDisc", "percentileCont"};

bool is_aggregate_call(const ExprE& expr) {
  const auto* call = std::get_if<FunctionE>(&expr.node);
  return call != nullptr && is_aggregate_name(call->name);
}

// `T`, const when `Expr` is.
template <class Expr, class T>
using Like = std::conditional_t<std::is_const_v<Expr>, const T, T>;

// Calls `visit` on each direct sub-expression of `expr`, with the name a
// comprehension binds for it (empty when none). Patterns and subqueries
// have none. `Expr` is ExprE (to rewrite the children) or const ExprE.
template <class Expr, class Visit>
void for_each_child(Expr& expr, Visit&& visit) {
  auto all = [&](auto& items) {
    for (auto& item : items) visit(item, std::string_view{});
  };
  // An open end of a slice has no Bound and is skipped: for list[1..] only the list and the 1 are
  // visited.
  auto bound = [&](Like<Expr, RangeBound>& b) {
    if (auto* e = std::get_if<Bound>(&b)) visit(*e->expr, std::string_view{});
  };
  auto whens = [&](Like<Expr, std::vector<When>>& when) {
    for (auto& w : when) {
      visit(w.predicate_or_value, std::string_view{});
      visit(*w.result, std::string_view{});
    }
  };
  // The last lambda treats every node kind not listed as a leaf. A new kind with children must be
  // added here, or all the walks below silently pass over what it contains.
  std::visit(Overloaded{
                 [&](Like<Expr, StringOpE>& x) { all(x.operands); },
                 [&](Like<Expr, ListOpE>& x) { all(x.operands); },
                 [&](Like<Expr, ComparisonOpE>& x) { all(x.operands); },
                 [&](Like<Expr, BooleanOpE>& x) { all(x.operands); },
                 [&](Like<Expr, ArithmeticE>& x) { all(x.operands); },
                 [&](Like<Expr, ListE>& x) { all(x.items); },
                 [&](Like<Expr, FunctionE>& x) { all(x.args); },
                 [&](Like<Expr, MapE>& x) {
                   for (auto& entry : x.entries) visit(entry.value, std::string_view{});
                 },
                 [&](Like<Expr, AliasE>& x) { visit(*x.expr, std::string_view{}); },
                 [&](Like<Expr, ListComprehensionE>& x) {
                   // The source list is evaluated outside the comprehension, so it is visited with
                   // no bound name: in [x IN x | x] the second x is the outer variable and the
                   // third the element.
                   visit(*x.iterator.expression, std::string_view{});
                   if (x.condition) visit(**x.condition, x.iterator.var);
                   if (x.transform) visit(**x.transform, x.iterator.var);
                 },
                 [&](Like<Expr, CaseE>& x) {
                   std::visit(Overloaded{
                                  [&](Like<Expr, SCase>& c) {
                                    visit(*c.test, std::string_view{});
                                    whens(c.when);
                                    visit(*c.else_, std::string_view{});
                                  },
                                  [&](Like<Expr, GCase>& c) {
                                    whens(c.when);
                                    visit(*c.else_, std::string_view{});
                                  },
                              },
                              x.form);
                 },
                 [&](Like<Expr, GeneralOpE>& x) {
                   std::visit(Overloaded{
                                  [&](Like<Expr, PlusPrime>& o) {
                                    visit(*o.lhs, std::string_view{});
                                    visit(*o.rhs, std::string_view{});
                                  },
                                  [&](Like<Expr, PropertyAccess>& o) { visit(*o.object, std::string_view{}); },
                                  [&](Like<Expr, ListAccess>& o) {
                                    visit(*o.list, std::string_view{});
                                    visit(*o.index, std::string_view{});
                                  },
                                  [&](Like<Expr, ListSlice>& o) {
                                    visit(*o.list, std::string_view{});
                                    bound(o.range.start);
                                    bound(o.range.end);
                                  },
                                  [&](Like<Expr, Assign>& o) { visit(*o.value, std::string_view{}); },
                                  [&](Like<Expr, PlusAssign>& o) { visit(*o.value, std::string_view{}); },
                                  [&](Like<Expr, AddLabels>& o) { visit(*o.target, std::string_view{}); },
                                  [&](Like<Expr, RemoveLabels>& o) { visit(*o.target, std::string_view{}); },
                              },
                              x.op);
                 },
                 [](const auto&) {},
             },
             expr.node);
}

using Names = std::set<std::string, std::less<>>;

// Returns the first variable that is neither covered by a key nor in names nor bound by an
// enclosing comprehension. The aggregate and key tests come before the descent, so a match covers
// everything below it: with the key n.name, n.name + count(m) gives nothing, while n.age gives n.
// The local set is shared by the whole walk and is back to its earlier content when a call
// returns.
std::optional<std::string> ungrouped(const ExprE& expr, std::span<const ExprE* const> keys, const Names& names,
                                     Names& local) {
  return guarded_recursion([&]() -> std::optional<std::string> {
    if (is_aggregate_call(expr)) return std::nullopt;
    if (std::ranges::any_of(keys, [&](const ExprE* key) { return *key == expr; })) return std::nullopt;
    if (const auto* var = std::get_if<VarE>(&expr.node)) {
      if (var->name == "*" || names.contains(var->name) || local.contains(var->name)) return std::nullopt;
      return var->name;
    }
    std::optional<std::string> found;
    for_each_child(expr, [&](const ExprE& child, std::string_view binds) {
      // for_each_child cannot be stopped early, so the children after the first find are passed
      // over here.
      if (found) return;
      // Only the level that inserted a name removes it. In [x IN a | [x IN b | x] + x] the inner
      // comprehension finds x already present and leaves it, so the last x still counts as bound.
      const bool added = !binds.empty() && local.emplace(binds).second;
      found = ungrouped(child, keys, names, local);
      if (added) local.erase(local.find(binds));
    });
    return found;
  });
}

std::optional<std::string> aggregate_in(const ExprE& expr) {
  return guarded_recursion([&]() -> std::optional<std::string> {
    if (is_aggregate_call(expr)) return std::get<FunctionE>(expr.node).name;
    std::optional<std::string> found;
    for_each_child(expr, [&](const ExprE& child, std::string_view) {
      if (!found) found = aggregate_in(child);
    });
    return found;
  });
}

// Does not look inside an aggregate once found: sum(count(x)) yields only sum. The pointers refer
// into expr, which must outlive them and stay unchanged while they are used.
void collect_aggregates(const ExprE& expr, std::vector<const FunctionE*>& out) {
  guarded_recursion([&] {
    if (is_aggregate_call(expr)) {
      out.push_back(&std::get<FunctionE>(expr.node));
      return;
    }
    for_each_child(expr, [&](const ExprE& child, std::string_view) { collect_aggregates(child, out); });
  });
}

// Looks for free uses only. A child for which a comprehension binds the same name is skipped, so
// [x IN xs | x] reads xs but not x.
bool reads_variable(const ExprE& expr, std::string_view name) {
  return guarded_recursion([&] {
    if (const auto* var = std::get_if<VarE>(&expr.node)) return var->name == name;
    bool found = false;
    for_each_child(expr, [&](const ExprE& child, std::string_view binds) {
      if (!found && binds != name) found = reads_variable(child, name);
    });
    return found;
  });
}

// Works from the top down, so the largest matching expression is replaced and nothing below it is
// visited: with n.age projected as a, n.age + 1 becomes a + 1. When two columns hold equal
// expressions, the first one wins. The column expressions must not be part of the tree being
// rewritten, since the assignment would change them during the walk.
void read_columns(ExprE& expr, std::span<const ProjectedColumn> columns) {
  guarded_recursion([&] {
    for (const ProjectedColumn& column : columns) {
      if (*column.expr == expr) {
        expr = VarE{std::string(column.name)};
        return;
      }
    }
    for_each_child(expr, [&](ExprE& child, std::string_view binds) {
      if (binds.empty()) return read_columns(child, columns);
      // A comprehension's variable hides the outer one of its name.
      std::vector<ProjectedColumn> visible;
      // With x.age projected as a, the x.age in [x IN xs | x.age] means the element's age, so that
      // column is left out for the children that see the inner x. The source list xs took the
      // branch above and is still matched against all columns.
      for (const ProjectedColumn& column : columns) {
        if (!reads_variable(*column.expr, binds)) visible.push_back(column);
      }
      read_columns(child, visible);
    });
  });
}

}  // namespace

// Letter case is ignored for ASCII, so COUNT and percentiledisc both match.
bool is_aggregate_name(std::string_view name) {
  return std::ranges::any_of(kAggregates, [&](std::string_view aggregate) {
    return types::ascii_iequals(name, aggregate);
  });
}

std::vector<const FunctionE*> aggregate_calls(const ExprE& expr) {
  std::vector<const FunctionE*> out;
  collect_aggregates(expr, out);
  return out;
}

bool contains_aggregate(const ExprE& expr) { return first_aggregate(expr).has_value(); }

std::optional<std::string> first_aggregate(const ExprE& expr) { return aggregate_in(expr); }

// Each pointer in keys is dereferenced and must not be null. With no keys, any variable outside an
// aggregate is reported unless names or a comprehension covers it.
std::optional<std::string> first_ungrouped_variable(const ExprE& expr, std::span<const ExprE* const> keys,
                                                    const Names& names) {
  Names local;
  return ungrouped(expr, keys, names, local);
}

// Rewrites in place, and expr itself may be replaced: an expression equal to a column becomes just
// that column's variable.
void read_projected_columns(ExprE& expr, std::span<const ProjectedColumn> columns) { read_columns(expr, columns); }

}  // namespace nuxo::ql::analyzer
