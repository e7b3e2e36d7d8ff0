/*
 * Lowers a read-only MATCH to its shape and then the WITH or RETURN over the names it binds. The
 * name maps are taken out of the shape, used as the projection's scope and not returned with it.
 * The overloads lead to the one taking a clause pointer; one wrapper unpacks an optional, another
 * swaps an error for an empty state.
 */
#include "core/engine/ir/match_read_state.h"

#include <string>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/match_pattern.h"
#include "core/engine/ir/var_resolution.h"

namespace nuxo::core {

// The outer scope is empty, so nothing from an earlier part of the statement is visible to the
// WHERE here.
Result<MatchReadState, QueryError> lower_match_patterns(const FunctionRegistry& registry,
                                                        const std::vector<ql::analyzer::Pattern>& patterns,
                                                        const std::optional<ql::analyzer::ExprE>& where,
                                                        const ql::analyzer::Clause* projection) {
  if (patterns.empty()) return Err(QueryError::invalid_query(std::string(msg::kMatchWithoutPatterns)));
  auto shape = lower_match_pattern_parts(registry, patterns, where, NameMap{});
  if (!shape) return Err(std::move(shape).error());
  MatchReadState state;
  state.match = std::move(shape).value();
  // The maps move into locals that outlive the projection context below. The explicit clear()
  // calls matter because a moved-from container is valid but not guaranteed to be empty.
  const NameMap nodes = std::move(state.match.node_index);
  const NameMap rels = std::move(state.match.edge_index);
  state.match.node_index.clear();
  state.match.edge_index.clear();

  // Variable-length names have no entry in `rels`, so the projection learns of them through this
  // set.
  NameSet varlen_names;
  for (const VarLenSlot& segment : state.match.varlens) {
    if (segment.var) varlen_names.insert(*segment.var);
  }
  const NameSet no_names;
  const ProjectionContext context{nodes, rels, state.match.path_index, varlen_names, {}, no_names, {}, false};
  if (projection != nullptr) {
    // Starting from a successful empty projection means that a clause of another kind falls
    // through both tests without an error.
    Result<StagedProjection, QueryError> lowered = StagedProjection{};
    if (const auto* with = std::get_if<ql::analyzer::With>(&projection->node)) {
      lowered = lower_with_clause(registry, *with, context);
    } else if (const auto* ret = std::get_if<ql::analyzer::Return>(&projection->node)) {
      lowered = lower_return_clause(registry, *ret, context);
    }
    if (!lowered) return Err(std::move(lowered).error());
    state.projection = std::move(lowered).value();
  }
  return state;
}

Result<MatchReadState, QueryError> lower_match_patterns(const FunctionRegistry& registry,
                                                        const std::vector<ql::analyzer::Pattern>& patterns,
                                                        const std::optional<ql::analyzer::ExprE>& where,
                                                        const std::optional<ql::analyzer::Clause>& projection) {
  // The argument is a plain pointer, so this picks the other overload and does not call itself.
  return lower_match_patterns(registry, patterns, where, projection ? &*projection : nullptr);
}

// The error is discarded here; a caller that has to report the reason needs lower_match_patterns.
MatchReadState lower_match_clause(const FunctionRegistry& registry, const std::vector<ql::analyzer::Pattern>& patterns,
                                  const std::optional<ql::analyzer::ExprE>& where,
                                  const std::optional<ql::analyzer::Clause>& projection) {
  auto state = lower_match_patterns(registry, patterns, where, projection);
  if (!state) return MatchReadState{};
  return std::move(state).value();
}

Status<QueryError> require_variable_free(const IRExprT& expr, std::string_view context) {
  if (referenced_vars(expr)) return {};
  return Err(QueryError::invalid_query(msg::variable_without_driver(context)));
}

}  // namespace nuxo::core
