/*
 * Builds a subquery for the label groups holding a whole label set: repeated ids are dropped first
 * because the HAVING count must equal the number of distinct ids, so 7, 3, 7 requires 2.
 */
#include "core/backends/default/staged/label_group_lists.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace nuxo::core {

std::string label_groups_with_all_sql(std::vector<std::int64_t> label_ids) {
  std::sort(label_ids.begin(), label_ids.end());
  label_ids.erase(std::unique(label_ids.begin(), label_ids.end()), label_ids.end());
  if (label_ids.empty()) return "SELECT 1 WHERE 0";
  return fmt::format(
      "SELECT group_id FROM label_group_member WHERE type_id IN ({0}) GROUP BY group_id HAVING COUNT(DISTINCT "
      "type_id) = {1}",
      fmt::join(label_ids, ", "), label_ids.size());
}

}  // namespace nuxo::core
