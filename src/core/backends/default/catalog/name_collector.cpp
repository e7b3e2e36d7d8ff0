/*
 * Collects names into sorted sets, with a vector beside them to keep the first-seen order the sets
 * lose.
 */
#include "core/backends/default/catalog/name_collector.h"

namespace nuxo::core {

void NameCollector::record_referenced_name(std::string_view name) {
  if (referenced_.find(name) == referenced_.end()) referenced_.emplace(name);
}

void NameCollector::record_created_name(std::string_view name) {
  record_referenced_name(name);
  // Recording b, a, b leaves created_ as b, a.
  if (created_set_.find(name) != created_set_.end()) return;
  created_set_.emplace(name);
  created_.emplace_back(name);
}

}  // namespace nuxo::core
