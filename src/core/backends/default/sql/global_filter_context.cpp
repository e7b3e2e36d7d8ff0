#include "core/backends/default/sql/global_filter_context.h"

#include <fmt/format.h>

namespace nuxo::core {

std::string node_prop_join_key(VarSlot node, std::string_view key) { return fmt::format("n:{}:{}", node, key); }
std::string edge_prop_join_key(VarSlot edge, std::string_view key) { return fmt::format("e:{}:{}", edge, key); }

}  // namespace nuxo::core
