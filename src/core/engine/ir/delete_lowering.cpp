/*
 * Turns the items of one DELETE clause into write targets, in written order. An item that is just
 * a variable bound as a node, relationship or path becomes a target by slot. Any other item is
 * lowered as a scalar expression, has its variables checked and resolved to slots, and must still
 * read a value the row holds. The first item that fails ends the clause with its error, so no
 * partial result is returned.
 */
#include "core/engine/ir/delete_lowering.h"

#include <algorithm>
#include <cctype>

#include "core/engine/delete_messages.h"
#include "core/engine/ir/scalar_expr.h"
#include "core/engine/ir/var_resolution.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/diagnostics/report_renderer.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

using ql::analyzer::ExprE;
using ql::analyzer::FunctionE;
using ql::analyzer::GeneralOpE;
using ql::analyzer::VarE;

// `name` must be given in lower case, since only the letters of the call are folded. The
// comparison covers both lengths, so a longer name that starts with "head" does not match.
bool is_call_of(const FunctionE& call, std::string_view name) {
  return call.args.size() == 1 && std::equal(call.name.begin(), call.name.end(), name.begin(), name.end(),
                                             [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Through list access, row-field access, head() and last() to the value they
// apply to; a deleted expression must end in a variable there.
bool ends_in_variable(const ExprE& expr, std::string* name = nullptr) {
  // The walk is a loop, so deep nesting costs no stack. For head(l)[0] it steps from the list
  // access to the call to `l` and reports "l"; index and key expressions are not looked at.
  const ExprE* at = &expr;
  for (;;) {
    if (const auto* var = std::get_if<VarE>(&at->node)) {
      if (name != nullptr) *name = var->name;
      return true;
    }
    if (const auto* op = std::get_if<GeneralOpE>(&at->node)) {
      if (const auto* access = std::get_if<ql::analyzer::ListAccess>(&op->op)) {
        at = &*access->list;
        continue;
      }
      if (const auto* field = std::get_if<ql::analyzer::PropertyAccess>(&op->op)) {
        at = &*field->object;
        continue;
      }
      return false;
    }
    if (const auto* call = std::get_if<FunctionE>(&at->node)) {
      if (is_call_of(*call, "head") || is_call_of(*call, "last")) {
        at = &call->args.front();
        continue;
      }
    }
    return false;
  }
}

// Through list access, property access of a value, head() and last() to the
// value they apply to, which must be a scalar variable or a row field: only
// a value the row holds can be a node, relationship or path, never a
// property or a computed value.
bool reads_a_row_value(const IRExprIdT& expr) {
  using I = IRExprIdT;
  // This repeats the test on the lowered form, where a graph property has its own variant: a Graph
  // node reaches the last branch and yields false, although the written n.key does end in a
  // variable.
  const I* at = &expr;
  for (;;) {
    if (std::holds_alternative<I::Var>(at->node) || std::holds_alternative<I::RowField>(at->node)) return true;
    if (const auto* x = std::get_if<I::ListAccess>(&at->node)) {
      at = &*x->list;
    } else if (const auto* x = std::get_if<I::DynamicPropertyAccess>(&at->node)) {
      at = &*x->value;
    } else if (const auto* x = std::get_if<I::DynamicPropertyAccessExpr>(&at->node)) {
      at = &*x->value;
    } else if (const auto* x = std::get_if<I::Head>(&at->node)) {
      at = &*x->operand;
    } else if (const auto* x = std::get_if<I::Last>(&at->node)) {
      at = &*x->operand;
    } else {
      return false;
    }
  }
}

}  // namespace

Result<LoweredDelete, QueryError> lower_delete_clause(const std::vector<ExprE>& items, bool detach,
                                                      const DeleteClauseScope& scope) {
  LoweredDelete out;
  out.write.detach = detach;
  for (const ExprE& item : items) {
    std::string inner;
    // Runs before the lookups below, so l[0] and head(l) are refused as well as a plain `l` when
    // `l` is a variable-length relationship.
    if (ends_in_variable(item, &inner) && scope.varlen_rels.contains(inner)) {
      return Err(QueryError::invalid_query(msg::delete_varlen_unsupported(inner)));
    }
    if (const auto* var = std::get_if<VarE>(&item.node)) {
      std::optional<DeleteTarget> target;
      if (auto node = scope.nodes.find(var->name); node != scope.nodes.end()) {
        target = DeleteTarget{DeleteTarget::Node{node->second}};
      }
      // The lookup goes on after a node was found: a name bound in two of the maps must fail as
      // ambiguous rather than go to the first match.
      if (auto rel = scope.rels.find(var->name); rel != scope.rels.end()) {
        if (target) return Err(QueryError::invalid_query(msg::delete_ambiguous_node_edge(var->name)));
        target = DeleteTarget{DeleteTarget::Edge{rel->second}};
      }
      if (auto path = scope.paths.find(var->name); path != scope.paths.end()) {
        if (target) return Err(QueryError::invalid_query(msg::delete_ambiguous_path(var->name)));
        target = DeleteTarget{DeleteTarget::Path{path->second}};
      }
      if (target) {
        // Path variables get a target but are left out of deleted_vars.
        if (!std::holds_alternative<DeleteTarget::Path>(target->target)) out.deleted_vars.push_back(var->name);
        out.write.targets.push_back(std::move(*target));
        continue;
      }
      // A known scalar variable falls through to the expression steps below, since its row value
      // may be an entity.
      if (!scope.scalars.contains(var->name)) {
        return Err(QueryError::invalid_query(msg::delete_unknown_variable(var->name)));
      }
    }
    // Tested on the written form before lowering, so that an item such as 1 + 2 gets the message
    // about expected entities.
    if (!ends_in_variable(item)) {
      return Err(QueryError::invalid_query(std::string(msg::kDeleteExpectsEntity)));
    }
    auto lowered = lower_scalar_expr(item, GraphVarScope{scope.nodes, scope.rels});
    if (!lowered) return Err(std::move(lowered).error());
    // Lowering was given only nodes and relationships; paths and scalars join the scopes here, for
    // the check and then for the slots.
    const VarScopes scopes{scope.nodes, scope.rels, scope.paths, scope.scalars};
    if (auto checked = check_expr_vars(*lowered, scopes); !checked) return Err(std::move(checked).error());
    auto resolved = resolve_vars(*lowered, scopes);
    if (!resolved) return Err(std::move(resolved).error());
    if (!reads_a_row_value(*resolved)) return Err(QueryError::invalid_query(std::string(msg::kDeleteExpectsEntity)));
    // Taken from the written item because the resolved expression holds slots in place of names.
    std::string text = (detach ? "DETACH DELETE " : "DELETE ") + ql::visible_text(ql::analyzer::cypher_text(item));
    out.write.targets.push_back(DeleteTarget{DeleteTarget::Expr{std::move(*resolved), std::move(text)}});
  }
  return out;
}

}  // namespace nuxo::core
