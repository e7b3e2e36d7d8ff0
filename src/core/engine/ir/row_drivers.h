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
// The rows of a table the engine fills for a statement of its own making (the
// graph-shape rows, a parameter's rows), written only by the engine's own
// rewrites: a query cannot call it, so its name is the engine's, and it is not
// held to the host's bound rows.
inline constexpr std::string_view kEngineRowsFunction = "__nuxo_engine_rows";
// The names of the engine's row tables all begin so; the host's bound rows
// are read under any other name.
inline constexpr std::string_view kEngineRowsPrefix = "__nuxo_";

// A row source named in an UNWIND: the table's name, and whether the engine
// wrote it (kEngineRowsFunction) rather than the query (BIND).
struct RowsName {
  std::string name;
  bool engine = false;
};

// Whether `name` is one of the engine's own row tables.
bool is_engine_rows_name(std::string_view name);

// A BIND name (or UNWIND 'name') that names no rows the host bound:
// "no bound rows named '{name}'", control characters shown visibly.
std::string no_bound_rows(std::string_view name);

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

// The source of BIND('<name>') (any ASCII case, no DISTINCT, one string
// literal argument) or of the engine's own call of the same form.
Result<RowsName, QueryError> parse_bind_call(const ql::analyzer::ExprE& expr);

// The engine's call that reads the rows of its table `table`.
ql::analyzer::ExprE engine_rows_call(std::string_view table);

// Longest range() that an UNWIND expands at compile time; a longer constant
// range is computed when the statement runs, like a non-constant one.
inline constexpr std::int64_t kMaxExpandedRange = 10'000;

}  // namespace nuxo::core
