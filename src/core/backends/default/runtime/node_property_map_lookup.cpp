#include "core/backends/default/runtime/node_property_map_lookup.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

Result<std::unordered_set<std::int64_t>, StorageError> find_nodes_by_property_map(
    const Connection& conn, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties) {
  std::string joins;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const auto& [key, value] = properties[i];
    joins += fmt::format(
        " JOIN node_property AS np_{0} ON np_{0}.node_id = n.id"
        " AND np_{0}.key_id = (SELECT id FROM key_dict WHERE name = {1}) AND np_{0}.value = {2}",
        i, sql_string_literal(key), types::render_sql_literal(types::sql_value_ref(value)));
  }
  auto stmt = conn.prepare(fmt::format("SELECT n.id FROM node n{} WHERE {}", joins, and_join_or_true(labels)));
  if (!stmt) return Err(std::move(stmt).error());
  std::unordered_set<std::int64_t> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    ids.insert(stmt->column_int64(0));
  }
  return ids;
}

}  // namespace nuxo::core
