#include "core/backends/default/sql/node_aliases.h"

#include <fmt/format.h>

namespace nuxo::core {

std::string table_alias_for(NodeAliasTable& table, std::int64_t key) {
  auto [it, inserted] = table.aliases.try_emplace(key);
  if (inserted) it->second = fmt::format("t{}", table.counter++);
  return it->second;
}

std::string node_alias(const std::set<std::int64_t>& filtered, std::int64_t node) {
  std::string alias = fmt::format("n{}", node);
  if (filtered.contains(node)) alias += 'f';
  return alias;
}

}  // namespace nuxo::core
