/*
 * Hands out the SQL names of a read's nodes, numbering aliases by first request.
 */
#include "core/backends/default/sql/node_aliases.h"

#include <fmt/format.h>

namespace nuxo::core {

std::string table_alias_for(NodeAliasTable& table, std::int64_t key) {
  // try_emplace leaves a known key alone, so the counter advances once per new key: requests for
  // 7, 9, 7 give t0, t1, t0.
  auto [it, inserted] = table.aliases.try_emplace(key);
  if (inserted) it->second = "t" + std::to_string(table.counter++);
  return it->second;
}

std::string node_id_sql(NodeAliasTable& table, std::int64_t key) {
  if (auto it = table.endpoint_ids.find(key); it != table.endpoint_ids.end()) return it->second;
  return table_alias_for(table, key) + ".node_id";
}

std::string node_alias(const std::set<std::int64_t>& filtered, std::int64_t node) {
  std::string alias = fmt::format("n{}", node);
  if (filtered.contains(node)) alias += 'f';
  return alias;
}

}  // namespace nuxo::core
