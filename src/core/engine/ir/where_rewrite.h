#pragma once
// The rewrite a MATCH's WHERE goes through before the WHERE builder: length()
// of a path whose length the pattern fixes becomes that number, calls that
// the registry can compute at compile time are folded (coalesce over
// literals), and arithmetic whose operands became literals is folded. The
// clauses of EXISTS subqueries are rewritten the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/var_ref.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

struct WhereRewriteContext {
  const FunctionRegistry& registry;
  const NameMap& path_index;  // path variable -> path slot
  // Per path slot: its relationship count, or nothing when a
  // variable-length relationship makes the length a property of each row.
  const std::vector<std::optional<std::int64_t>>& path_lengths;
};

ql::analyzer::ExprE lower_where_expr_tree(const ql::analyzer::ExprE& expr, const WhereRewriteContext& context);
ql::analyzer::Clause rewrite_clause(const ql::analyzer::Clause& clause, const WhereRewriteContext& context);
std::vector<ql::analyzer::Clause> rewrite_clause_list(const std::vector<ql::analyzer::Clause>& clauses,
                                                      const WhereRewriteContext& context);

// The registry entry's operation on a call in a WHERE: a replacement, nothing
// (declined), or the refusal's text.
Result<std::optional<ql::analyzer::ExprE>, std::string> rewrite_where_call(
    const ScalarFunction& fn, const std::vector<ql::analyzer::ExprE>& args, const WhereRewriteContext& context);

}  // namespace nuxo::core
