#include "core/engine/ir/symbol_resolution.h"

#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

using E = IRExprT;
using G = GraphRefT;

// What the one-map conversion meets before it converts: the first missing
// name under the strict rules, and the names to stand in for under the
// lenient ones (slot 0, or a row field for a property).
struct OneMapScan {
  // Held by reference, so the caller's map must outlive the scan.
  const NameMap& names;
  bool strict;
  // Once set, expr stops descending, so the first problem in walk order is the one reported.
  std::optional<QueryError> error;
  NameMap graph_standins;   // node and relationship references
  NameMap scalar_standins;  // scalar references and properties
  NameMap path_refs;        // RuntimePathRef names, known or standing in

  bool known(std::string_view name) const { return names.contains(name); }

  void missing(const std::string& name, std::string (*message)(std::string_view), NameMap& standins) {
    if (known(name)) return;
    if (strict) {
      if (!error) error = internal_error(message(name));
      return;
    }
    standins.emplace(name, 0);
  }

  // Visits a node before its children, which decides which missing name strict mode reports. The
  // guard is there because the recursion is as deep as the expression.
  void expr(const E& e) {
    if (error) return;
    ql::guarded_recursion([&] {
      std::visit(ql::Overloaded{
                     [&](const E::Var& x) { missing(x.name, msg::strict_missing_scalar, scalar_standins); },
                     [&](const E::RuntimeNodeRef& x) { missing(x.var, msg::strict_missing_runtime_node, graph_standins); },
                     [&](const E::RuntimeEdgeRef& x) { missing(x.var, msg::strict_missing_runtime_edge, graph_standins); },
                     [&](const E::RuntimePathRef& x) {
                       // Known paths are recorded as well as missing ones, because path_refs is
                       // the entire path scope that resolve_vars receives.
                       if (auto found = names.find(x.var); found != names.end()) {
                         path_refs.insert_or_assign(x.var, found->second);
                       } else {
                         missing(x.var, msg::strict_missing_runtime_path, path_refs);
                       }
                     },
                     [&](const E::Graph& x) { graph(x.ref); },
                     [&](const auto&) {},
                 },
                 e.node);
      for_each_child(e, [&](const E& child) { expr(child); });
    });
  }

  // Variables missing from the map go to graph_standins, except for properties, which need a
  // scalar entry. The generic last branch takes the remaining reference kinds and reports them
  // with the edge message.
  void graph(const G& ref) {
    std::visit(ql::Overloaded{
                   [&](const G::NodeId& x) { missing(x.var, msg::strict_missing_node, graph_standins); },
                   [&](const G::Prop& x) {
                     // Properties of names the map lacks are row fields in both modes.
                     if (!known(x.var)) scalar_standins.emplace(x.var, 0);
                   },
                   [&](const G::Labels& x) { missing(x.var, msg::strict_missing_labels, graph_standins); },
                   [&](const G::HasLabel& x) { missing(x.var, msg::strict_missing_label_predicate, graph_standins); },
                   [&](const G::Keys& x) { missing(x.var, msg::strict_missing_keys, graph_standins); },
                   [&](const G::Properties& x) { missing(x.var, msg::strict_missing_properties, graph_standins); },
                   [&](const G::KeyValueStrings& x) {
                     missing(x.var, msg::strict_missing_key_value_strings, graph_standins);
                   },
                   [&](const G::PathNodes&) { refuse_path(); },
                   [&](const G::PathRels&) { refuse_path(); },
                   [&](const G::PathLength&) { refuse_path(); },
                   [&](const auto& x) { missing(x.var, msg::strict_missing_edge, graph_standins); },
               },
               ref.node);
  }

  void refuse_path() {
    if (!error) error = internal_error(std::string(msg::kPathGraphNotResolvable));
  }
};

// Scans, then converts. An error from the scan ends the call before resolve_vars sees the
// expression.
Result<IRExprIdT, QueryError> resolve_one_map(const IRExprT& expr, const NameMap& names, bool strict) {
  OneMapScan scan{names, strict, std::nullopt, {}, {}, {}};
  scan.expr(expr);
  if (scan.error) return Err(std::move(*scan.error));
  // Paths are not looked up by name here: nodes(x) of a scalar x stays an
  // operation over its column.
  if (scan.graph_standins.empty() && scan.scalar_standins.empty()) {
    // With nothing to stand in for, the caller's map serves directly as node, relationship and
    // scalar scope, which saves two map copies.
    return resolve_vars(expr, VarScopes{names, names, scan.path_refs, names});
  }
  NameMap graph = names;
  graph.insert(scan.graph_standins.begin(), scan.graph_standins.end());
  NameMap scalars = names;
  scalars.insert(scan.scalar_standins.begin(), scan.scalar_standins.end());
  return resolve_vars(expr, VarScopes{graph, graph, scan.path_refs, scalars});
}

// Returns the message for an operand's first unknown name, or nothing. Constants and bind columns
// are accepted without a lookup.
std::optional<std::string> check_operand(const IROperandT& operand, const VarScopes& s) {
  return std::visit(
      ql::Overloaded{
          [&](const IROperandT::Prop& x) -> std::optional<std::string> {
            const NameMap& graph = x.kind == VarKind::Edge ? s.rels : s.nodes;
            // A scalar of that name is enough, since the conversion then reads the property as a
            // row field.
            if (graph.contains(x.var) || s.scalars.contains(x.var)) return std::nullopt;
            return msg::where_unknown_variable(x.var);
          },
          [&](const IROperandT::RowField& x) -> std::optional<std::string> {
            if (s.scalars.contains(x.alias)) return std::nullopt;
            return msg::where_unknown_row_var(x.alias);
          },
          [&](const IROperandT::Label& x) -> std::optional<std::string> {
            if (s.nodes.contains(x.var)) return std::nullopt;
            return msg::where_unknown_label_var(x.var);
          },
          [&](const IROperandT::Const&) -> std::optional<std::string> { return std::nullopt; },
          [&](const IROperandT::BindCol&) -> std::optional<std::string> { return std::nullopt; },
          [&](const IROperandT::Expr& x) -> std::optional<std::string> {
            // A nested expression is checked against the same scopes, and only the message text of
            // its error is passed on.
            Status<QueryError> checked = check_expr_vars(x.expr, s);
            if (checked) return std::nullopt;
            return std::move(checked).error().message;
          },
      },
      operand.node);
}

// A correlated variable must be a node or relationship of the matching kind; a scalar of the same
// name does not count.
std::optional<std::string> check_correlation(const IRPatternCorrelationT& c, const VarScopes& s) {
  const NameMap& graph = c.kind == VarKind::Edge ? s.rels : s.nodes;
  if (graph.contains(c.var)) return std::nullopt;
  return msg::where_unknown_correlated_var(c.var);
}

}  // namespace

Result<IRExprIdT, QueryError> resolve_filter_sym(const IRExprT& expr, const NameMap& names) {
  return resolve_one_map(expr, names, false);
}

Result<IRExprIdT, QueryError> resolve_expr_strict(const IRExprT& expr, const NameMap& names) {
  return resolve_one_map(expr, names, true);
}

// Converts one operand without checking everything itself: row fields and unknown bind columns
// keep their names and pass through.
Result<IROperandIdT, QueryError> resolve_filter_sym_global_with_unwind(const IROperandT& operand,
                                                                      const VarScopes& s) {
  using O = IROperandIdT;
  return std::visit(
      ql::Overloaded{
          [&](const IROperandT::Prop& x) -> Result<O, QueryError> {
            const NameMap& graph = x.kind == VarKind::Edge ? s.rels : s.nodes;
            // The graph scope is tried before the scalars, so a name present in both reads the
            // graph slot.
            if (auto found = graph.find(x.var); found != graph.end()) return O(O::Prop{x.kind, found->second, x.key});
            if (s.scalars.contains(x.var)) return O(O::RowField{x.var, x.key});
            return Err(internal_error(msg::global_unknown_var(x.var, var_kind_name(x.kind))));
          },
          [&](const IROperandT::RowField& x) -> Result<O, QueryError> { return O(O::RowField{x.alias, x.field}); },
          [&](const IROperandT::Label& x) -> Result<O, QueryError> {
            if (auto found = s.nodes.find(x.var); found != s.nodes.end()) return O(O::Label{found->second, x.label});
            return Err(internal_error(msg::global_unknown_label_var(x.var)));
          },
          [&](const IROperandT::Const& x) -> Result<O, QueryError> { return O(O::Const{x.value}); },
          [&](const IROperandT::BindCol& x) -> Result<O, QueryError> {
            // A path of the block is no bind column: the operand is its value.
            if (!s.scalars.contains(x.column)) {
              // Reached only when no scalar has this name, so a scalar hides a path of the same
              // name.
              if (auto path = s.paths.find(x.column); path != s.paths.end()) {
                return O(O::Expr{IRExprIdT(IRExprIdT::RuntimePathRef{path->second})});
              }
            }
            return O(O::BindCol{x.column});
          },
          [&](const IROperandT::Expr& x) -> Result<O, QueryError> {
            auto resolved = resolve_vars(x.expr, s);
            if (!resolved) return Err(std::move(resolved).error());
            return O(O::Expr{std::move(resolved).value()});
          },
      },
      operand.node);
}

// Walks the filter depth first, left to right, and stops at the first unknown name. The result is
// empty when every checked reference is covered.
std::optional<std::string> check_global_filter_refs(const IRFilterT& filter, const VarScopes& s) {
  return ql::guarded_recursion([&]() -> std::optional<std::string> {
    return std::visit(
        ql::Overloaded{
            [&](const IRFilterT::Pred& p) -> std::optional<std::string> {
              if (auto bad = check_operand(p.predicate.lhs, s)) return bad;
              // The right side is optional, so a predicate without one is judged by its left side
              // alone.
              if (p.predicate.rhs) return check_operand(*p.predicate.rhs, s);
              return std::nullopt;
            },
            [&](const IRFilterT::ExistsPattern& p) -> std::optional<std::string> {
              for (const IRPatternElemT& element : p.pattern.elements) {
                // Every element alternative has a correlation member; returning it by reference
                // avoids a copy. Elements without a correlation are skipped.
                const auto& c = std::visit([](const auto& e) -> const auto& { return e.correlation; }, element.node);
                if (c) {
                  if (auto bad = check_correlation(*c, s)) return bad;
                }
              }
              return std::nullopt;
            },
            [&](const IRFilterT::ExistsSubquery& q) -> std::optional<std::string> {
              // Only the variables linking the subquery to the block are looked up here, not the
              // names used inside it.
              for (const IRPatternCorrelationT& c : q.subquery.correlations) {
                if (auto bad = check_correlation(c, s)) return bad;
              }
              return std::nullopt;
            },
            [&](const IRFilterT::And& a) -> std::optional<std::string> {
              for (const IRFilterT& child : a.children) {
                if (auto bad = check_global_filter_refs(child, s)) return bad;
              }
              return std::nullopt;
            },
            [&](const IRFilterT::Or& o) -> std::optional<std::string> {
              // Every branch must be covered, because this checks names and does not evaluate the
              // OR.
              for (const IRFilterT& child : o.children) {
                if (auto bad = check_global_filter_refs(child, s)) return bad;
              }
              return std::nullopt;
            },
            [&](const IRFilterT::Not& n) { return check_global_filter_refs(*n.child, s); },
        },
        filter.node);
  });
}

IRExprT make_named_ref_expr(std::string name, bool is_relationship) {
  if (is_relationship) return E::Graph{G::EdgeId{std::move(name)}};
  return E::Graph{G::NodeId{std::move(name)}};
}

}  // namespace nuxo::core
