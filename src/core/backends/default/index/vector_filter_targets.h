#pragma once
// The graph filter of a filtered vector search: the nodes with a T
// relationship to an L node whose text property p is one of the listed
// values (any of them, or exactly N distinct ones).

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/index/allowed_node_set.h"
#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

struct VectorFilterTargets {
  std::string rel_type;
  std::string label;
  std::string key;
  std::vector<std::string> values;
  std::optional<std::int64_t> exact_count;  // none: any listed value will do
};

// Empty when the type, label or key is unknown, the list is empty or no
// target matches. The lists are bound as JSON arrays, so any number of
// values or targets fits in the statement.
[[nodiscard]] IndexValue<AllowedNodeSet> allowed_vector_sources(const Connection& conn,
                                                              const VectorFilterTargets& targets);

}  // namespace nuxo::core
