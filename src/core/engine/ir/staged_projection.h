#pragma once
// The WITH or RETURN of a staged block, lowered into the projection record
// the projection stage turns into the final SELECT or into the next block's
// binds table: `*` expanded, ORDER BY keys made output names (hidden items
// "__ob_<n>" where needed), aggregates split out, every item lowered, the
// WITH's WHERE lowered over the rows before the projection, SKIP and LIMIT
// checked.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/functions.h"
#include "core/engine/ir/return_item.h"
#include "core/engine/ir/return_items.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

// The WITH's WHERE: an expression, a filter (when it holds patterns), or none.
struct ProjectionFilter {
  struct None {};
  struct Scalar { IRExprT expr; };
  struct Filter { IRFilterT filter; };
  using Variant = std::variant<None, Scalar, Filter>;

  template <ql::AlternativeOf<Variant> Alt>
  ProjectionFilter(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  Variant node;
};

struct StagedProjection {
  ProjectionFilter where_filter = ProjectionFilter::None{};  // always None for a RETURN
  std::optional<IRExprT> skip;
  std::optional<IRExprT> limit;
  std::vector<ReturnItem> items;  // in output order, hidden ORDER BY items included
  std::vector<ProjectionOrderKey> order_by;
  bool is_with = false;
  bool distinct = false;
  bool has_aggregation = false;
};

// The clause as the projection lowering reads it.
struct ProjectionClause {
  bool is_with;
  std::span<const ql::analyzer::ExprE> items;
  bool distinct;
  const ql::analyzer::ExprE* where;  // WITH only; null when absent
  std::span<const ql::analyzer::OrderBy> order_by;
  const ql::analyzer::ExprE* skip;
  const ql::analyzer::ExprE* limit;
};

// The block the projection reads.
struct ProjectionContext {
  const NameMap& node_slots;
  const NameMap& rel_slots;
  const NameMap& path_slots;
  // Names bound by the read part's variable-length relationships, and the
  // path slot of each of its variable-length segments.
  const NameSet& varlen_names;
  std::span<const VarSlot> varlen_path_slots;
  // Names bound by the block's OPTIONAL MATCH parts.
  const NameSet& optional_names;
  // Carried WITH aliases, UNWIND variables and the score variable, by slot.
  std::span<const std::string> scalar_names;
  // Whether the block writes: its DISTINCT percentiles are kept for the
  // projection stage to refuse.
  bool writes;
};

Result<StagedProjection, QueryError> lower_projection_block(const FunctionRegistry& registry,
                                                            const ProjectionClause& clause,
                                                            const ProjectionContext& context);

Result<StagedProjection, QueryError> lower_with_clause(const FunctionRegistry& registry,
                                                       const ql::analyzer::With& with,
                                                       const ProjectionContext& context);
Result<StagedProjection, QueryError> lower_return_clause(const FunctionRegistry& registry,
                                                         const ql::analyzer::Return& ret,
                                                         const ProjectionContext& context);

// Whether a pattern comprehension, pattern predicate or subquery occurs.
bool expr_contains_pattern(const ql::analyzer::ExprE& expr);

}  // namespace nuxo::core
