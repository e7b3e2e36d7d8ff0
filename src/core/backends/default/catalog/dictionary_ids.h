#pragma once
// Translating the names of a write into dictionary ids once the ensure step
// has loaded them, and picking out the names the ensure step still has to
// insert. A name missing from a map that was just reloaded means the map and
// the dictionary disagree: an internal error, and the write does not run.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/catalog/catalog_messages.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The names the map does not hold, in the order given (repeats kept).
std::vector<std::string_view> names_missing_from_map(std::span<const std::string_view> names, const NameIdMap& ids);

// The label ids in order; a repeated label yields its id again.
[[nodiscard]] Result<std::vector<std::int64_t>, QueryError> resolve_label_ids(std::span<const std::string_view> labels,
                                                                            const NameIdMap& ids);

// (key id, payload) per item, in order: the values of a property write item,
// the value of an endpoint filter. `message` names the unknown key.
template <class Payload>
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, Payload>>, QueryError> resolve_key_ids(
    std::span<const std::pair<std::string, Payload>> items, const NameIdMap& ids,
    std::string (*message)(std::string_view)) {
  std::vector<std::pair<std::int64_t, Payload>> out;
  out.reserve(items.size());
  for (const auto& [key, payload] : items) {
    auto it = ids.find(key);
    if (it == ids.end()) return Err(internal_error(message(key)));
    out.emplace_back(it->second, payload);
  }
  return out;
}

template <class Values>
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, Values>>, QueryError> resolve_property_key_ids(
    std::span<const std::pair<std::string, Values>> items, const NameIdMap& ids) {
  return resolve_key_ids(items, ids, msg_unresolved_property_key_id);
}

template <class Value>
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, Value>>, QueryError> resolve_endpoint_filter_key_ids(
    std::span<const std::pair<std::string, Value>> filters, const NameIdMap& ids) {
  return resolve_key_ids(filters, ids, msg_unresolved_endpoint_filter_key);
}

}  // namespace nuxo::core
