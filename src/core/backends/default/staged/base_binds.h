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
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Appends the ops that create and fill the binds table.
[[nodiscard]] Status<QueryError> emit_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                                 const std::vector<std::string>& order_keys, std::vector<Op>& ops);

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

}  // namespace nuxo::core
