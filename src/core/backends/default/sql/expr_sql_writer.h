#pragma once
// The one dispatch over IR expressions that every scalar expression emitter
// shares. The emitters differ only in what is in scope, which the mode says:
//
//  - Read: an expression of a read segment, over the segment's node and
//    relationship rows, paths and binds row (scalar_expr_sql.h);
//  - Local: an operand of a local filter, one candidate row with nothing of
//    the graph in scope, variables by number (projection_expr_sql.h);
//  - Outer: an expression over already projected rows, every variable a
//    column of its name (projection_expr_sql.h);
//  - ReturnOnly: a RETURN without MATCH, where only the iteration variables of
//    enclosing list comprehensions are in scope (return_only_sql.h);
//  - Staged: an expression of a staged block without MATCH, written as in
//    ReturnOnly, where the block's binds row is also in scope (staged_names.h).
//  - Global: an operand of a read segment's global filter, variables by id
//    over the ids and property rows the segment's SELECT joins
//    (global_expr_sql.h). Comparisons and connectives are predicates there,
//    never expressions.
//
// Every emission checks its size against the generated-SQL cap, and deep
// trees recurse through the stack guard.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/bound_constants.h"
#include "core/backends/default/sql/global_filter_context.h"
#include "core/backends/default/sql/name_tables.h"
#include "core/backends/default/sql/read_expr_scope.h"
#include "core/backends/default/sql/staged_names.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

enum class ExprSqlMode : std::uint8_t { Read, Local, Outer, ReturnOnly, Staged, Global };

// A list comprehension's variable and the json_each alias ("__lc{depth}")
// that holds its current element.
struct ComprehensionBinding {
  std::string name;
  std::string alias;
};

struct ExprSqlContext {
  ExprSqlMode mode = ExprSqlMode::ReturnOnly;
  const ReadExprScope* scope = nullptr;        // Read only
  std::vector<ComprehensionBinding> bindings;  // ReturnOnly, Staged and Global; outermost first
  const StagedNames* staged = nullptr;         // Staged only
  // Where property-key and relationship-type names are read.
  NameTables names = NameTables::Dictionaries;
  const GlobalFilterContext* global = nullptr;  // Global only
  // Staged: the expression is a written property value. The lists its value
  // is built from are stored: their elements refuse a temporal value, which a
  // list's JSON would keep as mere text. A list an operation only reads
  // (size([n, r]), x IN [n]) holds nodes and relationships as marked objects.
  bool stored_lists = false;
  // Staged: the expression is a filter's, whose values never leave it: a
  // node or relationship in a list it builds is a marked entity object.
  bool filter_values = false;
  // ReturnOnly and Staged: where a long constant list is bound instead of
  // written; none writes every constant into the SQL.
  BoundConstants* constants = nullptr;
};

// V is VarName for Read, Outer and ReturnOnly, VarSlot for Local and Global,
// either for Staged.
template <class V>
[[nodiscard]] Result<std::string, QueryError> write_expr_sql(const IRExpr<V>& expr, const ExprSqlContext& ctx);
// The expression as one item of a json_array or json_object call.
template <class V>
[[nodiscard]] Result<std::string, QueryError> write_json_element_sql(const IRExpr<V>& expr,
                                                                     const ExprSqlContext& ctx);

// The current element of a nuxo_list_each alias as an engine value.
std::string list_each_value_sql(std::string_view alias);
// A comprehension variable (with a field: that property of it); none when
// the name is not bound.
std::optional<std::string> comprehension_binding_sql(const std::vector<ComprehensionBinding>& bindings,
                                                     std::string_view name, std::optional<std::string_view> field,
                                                     NameTables names = NameTables::Dictionaries);

}  // namespace nuxo::core
