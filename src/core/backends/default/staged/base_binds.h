#pragma once
// The first fill of a block's binds table: one INSERT that writes one row
// per binding of the block's driver, numbered by "__rn" in row order. This
// builds the drivers that read no graph: a single unit row, the carried rows
// of the previous block, and the rows of UNWIND lists (per carried row).
// Every UNWIND element's position takes part in the numbering, so rows
// follow list order.

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/backends/default/staged/stored_unwind_lists.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Where the rows go: the block's table, or "<table>__next" when the block
// reads its seed rows from a table of the same name (swapped in afterwards).
struct InsertTarget {
  std::string table;
  bool redirected = false;
};
InsertTarget insert_target(const Stage3Context& context);
// The swap of a redirected target into the block's table.
void push_swap(const Stage3Context& context, const InsertTarget& target, std::vector<Op>& ops);

// Appends the ops that create and fill the binds table.
[[nodiscard]] Status<QueryError> emit_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                                 const HybridSegment& segment,
                                                 const std::vector<std::string>& order_keys, std::vector<Op>& ops);

// The rows of the block's drivers alone (carried rows, UNWIND sources or the
// unit row), without the graph pattern.
[[nodiscard]] Status<QueryError> emit_driver_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                                        const std::vector<std::string>& order_keys,
                                                        std::vector<Op>& ops);

// The ORDER BY list of a base fill: "__seed_rn" first when there are seed
// rows, then the keys ("1" stays 1, others quoted) without repeats; "1"
// when empty.
std::string order_keys_sql(bool with_seed_rn, const std::vector<std::string>& order_keys);

// "WITH\n" (or "WITH RECURSIVE\n") and the CTEs "name AS (\nsql\n)" joined by
// ",\n", then "\n"; empty for no CTE.
struct Cte {
  std::string name;
  std::string sql;
};
std::string render_with_clause(const std::vector<Cte>& ctes, bool recursive);

// The UNWIND items of a block as parts of its base query: their CTEs, their
// joins behind the FROM clause (seed alias "s"), the position of each
// element (for the row order), and the values of the row (seed columns,
// UNWIND elements). With `stored`, the literal lists are read from their
// tables, which then lead the joins.
struct RowParts {
  std::vector<Cte> ctes;
  std::string joins;
  std::string range_joins;
  std::vector<std::string> ordinals;
  BindsValueMap values;
  bool recursive = false;
  bool stored_lists = false;
};
[[nodiscard]] Result<RowParts, QueryError> build_row_parts(const Stage3Context& context,
                                                           const Stage3Analysis& analysis,
                                                           const StoredUnwindLists* stored = nullptr);

// Adds the element positions to a select list ("__uw_ord_<i>") and returns
// their column names.
std::vector<std::string> row_order_columns(const RowParts& parts, std::vector<std::string>& select);

// The DDL, the INSERT of every "__base" row numbered by the seed row's
// number and `keys` (order_keys_sql), and the swap of a table refilled from
// itself. The columns `carried`, values the seed row holds as they are, are
// read from the seed row after numbering, so that a long value is not
// carried through the sort. With `keyed`, the rows are numbered by the one
// key itself: unique per row, which the first loop of `base_sql` steps
// through in ascending order. Where the seed rows hold order columns, the
// base rows read them as seed_key_column(i); where the context carries the
// order, the table holds row_key_column(i).
void emit_base_insert(const Stage3Context& context, const Stage3Analysis& analysis, std::vector<Cte> ctes,
                      bool recursive, const std::string& base_sql, const std::vector<std::string>& keys,
                      std::string_view comment, std::vector<Op>& ops, const std::vector<std::string>& carried = {},
                      bool keyed = false);

}  // namespace nuxo::core
