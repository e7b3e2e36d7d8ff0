#include "core/backends/default/sql/node_aliases.h"

namespace nuxo::core {

std::string table_alias_for(NodeAliasTable& table, std::int64_t key) {
  auto [it, inserted] = table.aliases.try_emplace(key);
  if (inserted) it->second = "t" + std::to_string(table.counter++);
  return it->second;
}

std::string node_alias(const std::set<std::int64_t>& filtered, std::int64_t node) {
  std::string alias = "n" + std::to_string(node);
  if (filtered.contains(node)) alias += 'f';
  return alias;
}

}  // namespace nuxo::core
