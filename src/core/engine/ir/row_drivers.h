#pragma once
// The row drivers a staged block lowers itself: its UNWIND clauses (into
// UnwindSources), host row sources read through BIND('<name>'), and the row
// anchor the binding stage hangs a row on when no graph variable is bound.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// The row source of host rows: BIND('<name>').
inline constexpr std::string_view kBindFunction = "BIND";

// The block's slot maps, against which UNWIND lists are lowered and
// resolved.
struct DriverScopes {
  const NameMap& nodes;
  const NameMap& rels;
  const NameMap& paths;
  const NameMap& scalars;
};

// The list of one UNWIND clause in the id form: a literal as a constant, a
// list element by element, a constant range() expanded now, anything else
// lowered as an expression.
Result<IRExprIdT, QueryError> lower_unwind_source(const ql::analyzer::ExprE& list, const DriverScopes& scopes);

// One element of a list written in an UNWIND.
Result<IRExprIdT, QueryError> lower_unwind_list(const ql::analyzer::ExprE& element, const DriverScopes& scopes);

// The source name of BIND('<name>') (any ASCII case, no DISTINCT, one
// string literal argument).
Result<std::string, QueryError> parse_bind_call(const ql::analyzer::ExprE& expr);

// Longest range() that an UNWIND expands at compile time; a longer constant
// range is computed when the statement runs, like a non-constant one.
inline constexpr std::int64_t kMaxExpandedRange = 10'000;

}  // namespace nuxo::core
