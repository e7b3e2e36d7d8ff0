/*
 * Checks a write's names against a loaded name-to-id map: one function lists the names without an
 * entry, the other turns labels into ids and fails at the first without one.
 */
#include "core/backends/default/catalog/dictionary_ids.h"

namespace nuxo::core {

std::vector<std::string_view> names_missing_from_map(std::span<const std::string_view> names, const NameIdMap& ids) {
  std::vector<std::string_view> missing;
  for (std::string_view name : names) {
    // The views still point into the caller's strings, which must outlive the result.
    if (ids.find(name) == ids.end()) missing.push_back(name);
  }
  return missing;
}

Result<std::vector<std::int64_t>, QueryError> resolve_label_ids(std::span<const std::string_view> labels,
                                                               const NameIdMap& ids) {
  std::vector<std::int64_t> out;
  out.reserve(labels.size());
  for (std::string_view label : labels) {
    auto it = ids.find(label);
    if (it == ids.end()) return Err(internal_error(msg_unresolved_label_id(label)));
    out.push_back(it->second);
  }
  return out;
}

}  // namespace nuxo::core
