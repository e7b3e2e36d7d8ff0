#include "core/backends/default/runtime/node_property_map_lookup.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

std::string node_property_map_sql(std::span<const std::string> labels,
                                  std::span<const std::pair<std::string, types::SqlValue>> properties,
                                  bool one_node) {
  std::string joins;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const auto& [key, value] = properties[i];
    joins += fmt::format(
        " JOIN node_property AS np_{0}\n                ON np_{0}.node_id = n.id\n"
        "               AND np_{0}.key_id = (SELECT id FROM key_dict WHERE name = {1})\n"
        "               AND np_{0}.value = {2}",
        i, sql_string_literal(key), types::render_sql_literal(types::sql_value_ref(value)));
  }
  return fmt::format("SELECT n.id FROM node n{} WHERE {}{}", joins, one_node ? "n.id = ?1 AND " : "",
                     and_join_or_true(labels));
}

Result<std::unordered_set<std::int64_t>, StorageError> find_nodes_by_property_map(
    const Connection& conn, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties) {
  auto stmt = conn.prepare(node_property_map_sql(labels, properties, false));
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

NodePropertyMapProbe::NodePropertyMapProbe(std::unique_ptr<Statement> lookup) : lookup_(std::move(lookup)) {}
NodePropertyMapProbe::NodePropertyMapProbe(NodePropertyMapProbe&&) noexcept = default;
NodePropertyMapProbe& NodePropertyMapProbe::operator=(NodePropertyMapProbe&&) noexcept = default;
NodePropertyMapProbe::~NodePropertyMapProbe() = default;

Result<NodePropertyMapProbe, StorageError> NodePropertyMapProbe::open(
    const Connection& conn, std::span<const std::string> labels,
    std::span<const std::pair<std::string, types::SqlValue>> properties) {
  auto stmt = conn.prepare(node_property_map_sql(labels, properties, true));
  if (!stmt) return Err(std::move(stmt).error());
  return NodePropertyMapProbe(std::make_unique<Statement>(std::move(*stmt)));
}

Result<bool, StorageError> NodePropertyMapProbe::matches(std::int64_t node) {
  if (const auto found = known_.find(node); found != known_.end()) return found->second;
  lookup_->reset();
  if (auto ok = lookup_->bind_int64(1, node); !ok) return Err(std::move(ok).error());
  auto row = lookup_->step();
  lookup_->reset();
  if (!row) return Err(std::move(row).error());
  known_.emplace(node, *row);
  return *row;
}

}  // namespace nuxo::core
