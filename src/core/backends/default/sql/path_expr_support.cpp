/*
 * Walks an expression tree to tell whether a path read can compute it and whether it touches the
 * path variable. path_expr_supported tests the expression itself, then requires the same of its
 * children, while expr_uses_path needs just one match and skips the remaining children after it.
 * Both rely on for_each_child to reach subexpressions and on guarded_recursion for deep trees, and
 * take the names they accept as callbacks.
 */
#include "core/backends/default/sql/path_expr_support.h"

#include <variant>

#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using E = IRExprT;
using G = GraphRefT;

// The graph access reads only a joined node or the path: true; something
// else: false.
bool access_supported(const G& ref, PathNameTest is_node, PathNameTest is_path) {
  // Accesses that carry a variable kind must be of kind Node as well as name a joined node, so a
  // relationship's property is turned down. An access not listed is refused, which keeps a newly
  // added one unsupported until it gets a line here.
  return std::visit(
      ql::Overloaded{
          [&](const G::NodeId& a) { return is_node(a.var); },
          [&](const G::Labels& a) { return is_node(a.var); },
          [&](const G::HasLabel& a) { return is_node(a.var); },
          [&](const G::Prop& a) { return a.kind == VarKind::Node && is_node(a.var); },
          [&](const G::Keys& a) { return a.kind == VarKind::Node && is_node(a.var); },
          [&](const G::Properties& a) { return a.kind == VarKind::Node && is_node(a.var); },
          [&](const G::KeyValueStrings& a) { return a.kind == VarKind::Node && is_node(a.var); },
          [&](const G::PathNodes& a) { return is_path(a.var); },
          [&](const G::PathRels& a) { return is_path(a.var); },
          [&](const G::PathLength& a) { return is_path(a.var); },
          [](const auto&) { return false; },
      },
      ref.node);
}

bool path_access(const G& ref, PathNameTest is_path) {
  return std::visit(ql::Overloaded{
                        [&](const G::PathNodes& a) { return is_path(a.var); },
                        [&](const G::PathRels& a) { return is_path(a.var); },
                        [&](const G::PathLength& a) { return is_path(a.var); },
                        [](const auto&) { return false; },
                    },
                    ref.node);
}

}  // namespace

bool path_expr_supported(const IRExprT& expr, PathNameTest is_node, PathNameTest is_path) {
  return ql::guarded_recursion([&]() -> bool {
    // The default here is the opposite: a kind not listed passes and is judged by its children
    // alone. A new kind that reads something the rows lack must therefore be listed as false.
    const bool own = std::visit(
        ql::Overloaded{
            [&](const E::Var& v) { return is_node(v.name) || is_path(v.name); },
            [&](const E::Graph& g) { return access_supported(g.ref, is_node, is_path); },
            [](const E::RowField&) { return false; },
            [](const E::RuntimeNodeRef&) { return false; },
            [](const E::RuntimeEdgeRef&) { return false; },
            [](const E::RuntimePathRef&) { return false; },
            [](const E::RuntimeNan&) { return false; },
            [](const E::ListComprehension&) { return false; },
            [](const E::PatternCount&) { return false; },
            [](const auto&) { return true; },
        },
        expr.node);
    if (!own) return false;
    bool children = true;
    for_each_child(expr, [&](const IRExprT& child) {
      // The callback returns nothing that could end the iteration, so the flag keeps later
      // children from being walked once one has failed.
      if (children) children = path_expr_supported(child, is_node, is_path);
    });
    return children;
  });
}

bool expr_uses_path(const IRExprT& expr, PathNameTest is_path) {
  return ql::guarded_recursion([&]() -> bool {
    if (const auto* v = std::get_if<E::Var>(&expr.node); v != nullptr && is_path(v->name)) return true;
    if (const auto* g = std::get_if<E::Graph>(&expr.node); g != nullptr && path_access(g->ref, is_path)) return true;
    bool uses = false;
    for_each_child(expr, [&](const IRExprT& child) {
      if (!uses) uses = expr_uses_path(child, is_path);
    });
    return uses;
  });
}

}  // namespace nuxo::core
