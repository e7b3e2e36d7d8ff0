#pragma once
// Label changes of bound nodes: every distinct old label group of the bound
// nodes is mapped to the group of the new label set (created when missing,
// found by its signature otherwise), and the nodes move there. Nodes bound
// in several rows move once.

#include <cstdint>
#include <string>
#include <vector>

namespace nuxo::core {

struct LabelTransition {
  std::string binds_table;  // quoted
  std::string id_column;    // quoted binds column of the node variable
  std::vector<std::int64_t> label_ids;
  bool add = true;  // false: remove
};

// One batch; empty when there is no label to add or remove.
std::string label_transition_sql(LabelTransition change, std::uint64_t& counter);

}  // namespace nuxo::core
