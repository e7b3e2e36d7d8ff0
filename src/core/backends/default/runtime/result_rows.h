#pragma once
// Reading a result table to its end in one call: the rows dropped, or kept
// as owned cells (the rows of a table materialised for a report).

#include <string>
#include <vector>

#include "core/backends/default/runtime/result_table.h"
#include "types/cell/cell_value.h"
#include "types/result.h"

namespace nuxo::core {

// Steps through every row the table yields under its row limit.
[[nodiscard]] Status<std::string> drain_result_rows(ResultTable table);

// The same, appending each row to `rows`; borrowed texts become owned ones.
[[nodiscard]] Status<std::string> collect_result_rows(ResultTable table, std::vector<OwnedRow>& rows);

}  // namespace nuxo::core
