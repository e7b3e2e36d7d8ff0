#pragma once
// One comparison of a filter that a read evaluates up front, in the CTE of
// the ids of one node or relationship pattern: where possible an inner JOIN
// of one property row of the entity (so that SQLite can drive the scan from a
// property index), and only what cannot be a join as a WHERE condition. Also
// the property-index hints of such joins.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/engine/ir/filter.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The rows a local filter tests: the source alias and its id column, and the
// property table joined to it with that table's id column.
struct LocalFilterContext {
  std::string source_alias;
  std::string source_id_column;
  std::string table;
  std::string table_id_column;
  // Comparisons test their property row by a correlated sub-select, not a join.
  bool by_subselect = false;
};

// SQLite joins at most 64 tables in one SELECT (counted after it merges the
// CTEs a SELECT reads): the comparisons of one filter past this many test
// their rows by sub-select.
inline constexpr std::size_t kMaxJoinedFilterRows = 8;

LocalFilterContext node_local_context(std::string_view candidate_cte);
LocalFilterContext edge_local_context();

struct PropertyIndexHint {
  std::string text;
  bool full_index = false;    // a registered full-text-equality index
  bool prefix_index = false;  // idx_np_key_txt12
};

// Writes the comparison's join lines into `out` (each indented by two
// blanks, ending in a line break) and returns the condition that the joins do
// not enforce, if any. `join_alias` names the joined property row. A context
// `by_subselect` writes no join: the whole test is the condition.
[[nodiscard]] Result<std::optional<std::string>, QueryError> local_filter_atom_sql(const EmitterContext& ctx,
                                                                                 std::string& out,
                                                                                 const LocalFilterContext& local,
                                                                                 std::string_view join_alias,
                                                                                 const IRPredicateIdT& atom);

// The condition of a comparison on id(v); `expected_column` is the id column
// the context must have.
[[nodiscard]] Result<std::optional<std::string>, QueryError> id_local_filter_sql(const LocalFilterContext& local,
                                                                               std::string_view expected_column,
                                                                               const IRPredicateIdT& atom);

// A scalar right operand; `is_null` for the NULL literal.
[[nodiscard]] Result<SqlLiteral, QueryError> local_rhs_sql(const IROperandIdT& rhs);
// "(a, b, ...)" of an IN list literal.
[[nodiscard]] Result<std::string, QueryError> local_in_list_sql(const PrimV& list);
// "=", "<>", "<", "<=", ">", ">=".
[[nodiscard]] Result<std::string, QueryError> prop_op_sql(PropOp op);

// `leading_space` puts one blank before a non-empty hint.
PropertyIndexHint property_index_hint_sql(const EmitterContext& ctx, std::string_view table, std::string_view key,
                                          bool leading_space);
PropertyIndexHint node_property_index_hint_sql(const EmitterContext& ctx, std::string_view key);

// The smallest text greater than every text that starts with `prefix`: its
// last character replaced by the next Unicode scalar value. Empty when there
// is no such text (an empty prefix, or one ending in U+10FFFF).
std::string starts_with_upper_bound(std::string_view prefix);
// The number of characters of UTF-8 text.
std::size_t utf8_length(std::string_view text);

}  // namespace nuxo::core
