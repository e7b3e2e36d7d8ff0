#include "core/backends/default/runtime/native_read_sql.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

std::string property_joins_sql(std::string_view table, std::string_view index, std::string_view owner_column,
                               std::string_view owner_sql, std::span<const PropertyJoin> joins) {
  std::string out;
  for (const PropertyJoin& join : joins) {
    out += fmt::format("LEFT JOIN {1} AS {0} INDEXED BY {2}\n  ON {0}.{3} = {4}\n AND {0}.key_id = {5}\n", join.alias,
                       table, index, owner_column, owner_sql, join.key_id);
  }
  return out;
}

}  // namespace

std::string entity_property_joins_sql(std::string_view entity_id_sql, std::span<const PropertyJoin> joins) {
  return property_joins_sql("node_property", "sqlite_autoindex_node_property_1", "node_id", entity_id_sql, joins);
}

std::string edge_property_joins_sql(std::span<const PropertyJoin> joins) {
  return property_joins_sql("edge_property", "sqlite_autoindex_edge_property_1", "edge_id", "matched_edge.id", joins);
}

std::optional<std::string> item_output_name(const ExprE& item) {
  if (const auto* alias = std::get_if<AliasE>(&item.node)) return alias->name;
  return implicit_column_name(item);
}

std::string empty_select_sql(const std::optional<std::string>& count_name, std::span<const std::string> names) {
  if (count_name) return fmt::format("SELECT 0 AS {}", sql_quote_ident(*count_name));
  std::string cols;
  for (const std::string& name : names) {
    if (!cols.empty()) cols += ", ";
    cols += "NULL AS " + sql_quote_ident(name);
  }
  return fmt::format("SELECT {} WHERE 0", cols.empty() ? std::string("NULL") : cols);
}

StatementPlan empty_select_plan(const std::optional<std::string>& count_name, std::span<const std::string> names) {
  return yield_select_script(empty_select_sql(count_name, names),
                             std::vector<std::uint8_t>(count_name ? 1 : names.size(), 0));
}

std::optional<RelationshipProjectionItem> relationship_projection_item(const ExprE& item,
                                                                       const RelationshipVariables& vars) {
  auto name = item_output_name(item);
  if (!name) return std::nullopt;
  const ExprE& e = unaliased(item);
  if (named_call_variable(e, "type") == std::string_view(vars.relationship)) {
    return RelationshipProjectionItem{RelationshipEntity::Type, {}, std::move(*name), std::nullopt};
  }
  auto access = variable_property_access(e);
  if (!access) return std::nullopt;
  RelationshipEntity entity;
  if (access->first == vars.source) {
    entity = RelationshipEntity::Source;
  } else if (access->first == vars.target) {
    entity = RelationshipEntity::Target;
  } else if (access->first == vars.relationship) {
    entity = RelationshipEntity::Relationship;
  } else {
    return std::nullopt;
  }
  return RelationshipProjectionItem{entity, std::string(access->second), std::move(*name), std::nullopt};
}

Result<void, QueryError> resolve_projection_key(Database& db, RelationshipProjectionItem& item) {
  if (item.entity == RelationshipEntity::Type) return {};
  auto id = db.catalog().cached_key_id(db.connection(), item.key);
  if (!id) return Err(query_error_from_storage(id.error()));
  item.key_id = *id;
  return {};
}

std::vector<PropertyJoin> property_joins_of(std::span<const RelationshipProjectionItem> items,
                                            RelationshipEntity entity, std::string_view prefix) {
  std::vector<PropertyJoin> joins;
  for (const auto& item : items) {
    if (item.entity != entity || !item.key_id || join_alias_of(joins, *item.key_id) != nullptr) continue;
    joins.push_back(PropertyJoin{*item.key_id, fmt::format("{}_{}", prefix, joins.size())});
  }
  return joins;
}

const std::string* join_alias_of(std::span<const PropertyJoin> joins, std::int64_t key_id) {
  auto it = std::find_if(joins.begin(), joins.end(), [&](const PropertyJoin& j) { return j.key_id == key_id; });
  return it == joins.end() ? nullptr : &it->alias;
}

}  // namespace nuxo::core
