#pragma once
// How a native read path finds the nodes at one end of a pattern by a
// property value: the label groups allowed and the key with its index.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuxo::core {

struct NativeEndpointSpec {
  // When set, nodes of every label group qualify and label_group_ids is unused.
  bool any_label = true;
  // The label groups whose nodes carry all required labels. Empty with
  // any_label unset means that no node qualifies.
  std::vector<std::int64_t> label_group_ids;
  std::int64_t key_id = 0;
  // The text-equality index registered for key_id, if any.
  std::optional<std::string> text_eq_index;
};

}  // namespace nuxo::core
