#pragma once
// The rows table of one OPTIONAL MATCH part: one row per binding of the
// part's pattern per outer binds row, holding the outer row's correlation
// columns and the columns the part fills. The joins are inner joins; outer
// rows without a match have no row here, and the LEFT JOIN that merges the
// table into the binds table keeps them with NULL in the part's columns.
//
// The part's nodes are drawn from candidate CTEs (labels, property
// filters); its relationships join from an endpoint already bound (the
// outer row's, or one an earlier join of the part bound); a variable-length
// relationship walks from its bound endpoint, once per distinct start node,
// up to 64 hops, each relationship at most once per pattern. The parts no
// bound node reaches start over their first node's candidates, and the nodes
// no relationship reaches range over theirs.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/optional_part.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct OptionalRowsInput {
  const EmitterContext* ctx = nullptr;
  const OptionalPart* part = nullptr;
  const Stage3Schema* schema = nullptr;
  std::string current;                   // the outer binds table (alias b)
  std::string rows_table;                // "__opt_<n>"
  std::vector<std::string> correlation;  // binds columns the part shares, "__rn" first
  std::vector<std::string> own;          // binds columns the part fills
  std::span<const std::string> scalar_vars;  // the block's scalars, by slot
  const PlanDictionaryIds* ids = nullptr;    // the statement's dictionary ids
  bool optional = true;                      // false: the rows of a MATCH
  // The block's named paths over the binds columns, and its variable-length
  // relationship variables with their "|id|...|" columns: what the part's
  // WHERE reads of those bound before it, its own read as the part binds them.
  std::span<const RowPath> row_paths;
  std::span<const std::pair<std::string, std::string>> walk_lists;
  std::span<const VarSlot> carried_paths;  // paths the block's WITH carries in
  const NameMap* path_vars = nullptr;       // the block's path variables
};

// "DROP TABLE IF EXISTS" and "CREATE TEMP TABLE ... AS" of the rows table.
[[nodiscard]] Result<std::string, QueryError> optional_rows_sql(const OptionalRowsInput& in);

// The most hops a variable-length walk of the binding stage takes.
inline constexpr std::int64_t kStagedWalkMaxHops = 64;

}  // namespace nuxo::core
