#pragma once
// Immutable label groups: one `label_group` row per distinct label set, with
// one `label_group_member` row per label. A node points at its group.
//
// Every writer of label groups must use the same formats, since the unique
// signature is what maps one label set to exactly one group:
//   signature   ascending label ids in decimal joined by "," ("" for no labels)
//   labels_json compact JSON array of the label names in ascending id order
//   ordinal     0-based position of the label in ascending id order

#include <cstdint>
#include <span>
#include <vector>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

std::vector<std::int64_t> sorted_unique_ids(std::span<const std::int64_t> ids);

// Id of the group for the set of `label_ids` (any order, duplicates allowed),
// creating it when new. Fails without writing when a label id has no
// `label_type` row. Does not touch the Catalog.
Result<std::int64_t, StorageError> label_group_ensure(const Connection& conn, std::span<const std::int64_t> label_ids);

}  // namespace nuxo::core
