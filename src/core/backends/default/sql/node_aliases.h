#pragma once
// Table aliases of node rows in a read's SQL. The expression emitters and the
// FROM-clause writer of one statement share one table, so that a node gets the
// same alias wherever it is referenced.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace nuxo::core {

// Node number (or node id in the global form) -> alias "t{n}", with the
// counter that numbers the aliases in order of first use. A node whose id is
// read from another table's column ("e0.to_node" of the relationship that
// reaches it, "g.node_id" of a subquery) is entered in `endpoint_ids` by the
// FROM-clause writer before anything reads it.
struct NodeAliasTable {
  std::unordered_map<std::int64_t, std::string> aliases;
  std::uint64_t counter = 0;
  std::unordered_map<std::int64_t, std::string> endpoint_ids;
};

// The alias of `key`; the first request assigns "t{counter}" and advances the
// counter.
std::string table_alias_for(NodeAliasTable& table, std::int64_t key);

// The SQL of the id of `key`: its endpoint column, else "{alias}.node_id".
std::string node_id_sql(NodeAliasTable& table, std::int64_t key);

// The candidate CTE of a node: "n{i}f" when the node is in the filtered set,
// else "n{i}".
std::string node_alias(const std::set<std::int64_t>& filtered, std::int64_t node);

}  // namespace nuxo::core
