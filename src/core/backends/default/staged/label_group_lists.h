#pragma once
// The label groups that hold every one of a set of labels, as a subquery
// evaluated when the statement runs.

#include <cstdint>
#include <string>
#include <vector>

namespace nuxo::core {

// "SELECT 1 WHERE 0" for no id.
std::string label_groups_with_all_sql(std::vector<std::int64_t> label_ids);

}  // namespace nuxo::core
