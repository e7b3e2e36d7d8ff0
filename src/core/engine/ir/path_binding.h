#pragma once

#include <vector>

#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// One named path: its node and relationship slots in path order, and the
// path variable that path items name.
struct PathBinding {
  std::vector<VarSlot> node_slots;
  std::vector<VarSlot> rel_slots;
  VarSlot path = 0;
};

}  // namespace nuxo::core
