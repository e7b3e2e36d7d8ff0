#pragma once
// WITH and RETURN projections: items (AliasE for an item with AS, a derived
// column name for some unaliased RETURN items), ORDER BY, SKIP, LIMIT and
// DISTINCT. Aliases are declared with the full kind of their expression, so
// known constants travel through them.

#include <optional>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/clause.h"
#include "ql/syntax/projection.h"

namespace nuxo::ql::analyzer {

enum class ProjectionMode { With, Return };

// The projection fields that With and Return share.
struct Projection {
  std::vector<ExprE> exprs;  // the star first, as VarE("*")
  bool distinct = false;
  std::vector<OrderBy> order_by;
  std::optional<Skip> skip;
  std::optional<Limit> limit;
  std::optional<Where> where_;  // WITH only
};

// `where` is a WITH's WHERE: like ORDER BY it sees the names bound before
// the projection as well as the projected ones, except after DISTINCT or an
// aggregate, where only the projected names are left.
[[nodiscard]] AnalysisResult<Projection> analyze_projection(AnalysisContext& context,
                                                            const syntax::ProjectionBody& body, ProjectionMode mode,
                                                            const syntax::Expression* where = nullptr);

// RETURN as a clause.
Return as_return(Projection projection);

}  // namespace nuxo::ql::analyzer
