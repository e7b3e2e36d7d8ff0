#pragma once
// Checking and converting the variable references of IR expressions: the
// name form the builders write becomes the id form the SQL emitters read,
// each name looked up in the block's node, relationship, path or scalar
// scope. Also the renaming of references and the tests of which names an
// expression reads.
//
// check_expr_vars runs first wherever users can write the expression, so
// that an unknown name is reported as an invalid query; resolve_vars then
// meets only names that passed, and its failures are internal errors of the
// caller.

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The four scopes of a block, each a name-to-slot map.
struct VarScopes {
  const NameMap& nodes;
  const NameMap& rels;
  const NameMap& paths;
  const NameMap& scalars;
};

// Old name -> new name.
using RenameMap = std::unordered_map<std::string, std::string, VarNameHash, std::equal_to<>>;

// The id form of `expr`. A graph property or key list whose name turns out
// to be of the other kind takes the kind of the scope that holds it; a
// property of a scalar becomes a row field, nodes()/relationships() of a
// scalar an operation over its column.
Result<IRExprIdT, QueryError> resolve_vars(const IRExprT& expr, const VarScopes& scopes);

// The first reference that none of the scopes covers, as an invalid query.
// A list comprehension's condition and transform also see its iterator.
Status<QueryError> check_expr_vars(const IRExprT& expr, const VarScopes& scopes);

// Correlation resolvers: alias and kind copied, var looked up.
Result<IRPatternCorrelation<VarSlot>, QueryError> resolve_correlated_var(const IRPatternCorrelationT& c,
                                                                        const NameMap& vars);
Result<IRPatternCorrelation<VarSlot>, QueryError> resolve_pattern_expr_correlation(const IRPatternCorrelationT& c,
                                                                                  const NameMap& vars);
Result<IRPatternCorrelation<VarSlot>, QueryError> resolve_global_graph_var(const IRPatternCorrelationT& c,
                                                                          const NameMap& nodes,
                                                                          const NameMap& rels);

// The elements in order, each correlation converted by `resolve`
// (correlation -> Result<IRPatternCorrelation<VarSlot>, QueryError>).
template <class Resolve>
Result<std::vector<IRPatternElem<VarSlot>>, QueryError> resolve_pattern_elements(
    const std::vector<IRPatternElemT>& elements, Resolve&& resolve) {
  using Out = IRPatternElem<VarSlot>;
  std::vector<Out> out;
  out.reserve(elements.size());
  for (const IRPatternElemT& element : elements) {
    std::optional<IRPatternCorrelation<VarSlot>> correlation;
    const auto& source = std::visit([](const auto& e) -> const auto& { return e.correlation; }, element.node);
    if (source) {
      auto resolved = resolve(*source);
      if (!resolved) return Err(std::move(resolved).error());
      correlation = std::move(*resolved);
    }
    if (const auto* node = std::get_if<IRPatternElemT::Node>(&element.node)) {
      out.emplace_back(Out::Node{node->alias, std::move(correlation), node->labels, node->props});
    } else {
      const auto& edge = std::get<IRPatternElemT::Edge>(element.node);
      out.emplace_back(
          Out::Edge{edge.alias, std::move(correlation), edge.direction, edge.types, edge.range, edge.props});
    }
  }
  return out;
}

// The pattern of a PatternCount with its correlations resolved against
// `vars`; its own WHERE stays in the name form.
Result<IRExistsPattern<VarSlot>, QueryError> resolve_pattern_count(const IRExistsPatternT& pattern,
                                                                  const NameMap& vars);

// The node scope with every relationship entry added (relationships win).
NameMap var_scope_union(const NameMap& nodes, const NameMap& rels);

// Whether either scope holds the name, the scope of `kind` asked first.
bool name_in_either_scope(VarKind kind, std::string_view name, const NameMap& nodes, const NameMap& rels);

// `expr` with every variable name that `renames` holds replaced.
IRExprT rewrite_filter_expr_vars(IRExprT expr, const RenameMap& renames);

// base.key: a scalar variable or the whole value of a row reads the row field
// `key`; anything else is a dynamic property access.
IRExprT rebase_self_value_access(IRExprT base, std::string key);

// Whether every name `expr` reads is in `names` (no graph access, runtime
// reference or pattern at all).
bool expr_uses_only_names(const IRExprT& expr, std::span<const std::string> names);

// Whether `expr` needs no row: it reads no variable.
bool referenced_vars(const IRExprT& expr);

}  // namespace nuxo::core
