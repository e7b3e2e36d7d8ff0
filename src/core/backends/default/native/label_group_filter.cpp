/*
 * Narrows a node lookup to the label groups that contain a given label, first as an endpoint spec
 * and then as SQL text. The resolver goes from label name to id to groups through the database's
 * catalog, and stops with an empty optional as soon as no node can match.
 */
#include "core/backends/default/native/label_group_filter.h"

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"

namespace nuxo::core {

Result<std::optional<NativeEndpointSpec>, QueryError> resolve_label_group_filter(
    Database& db, std::optional<std::string_view> label) {
  NativeEndpointSpec filter;
  // any_label is still true here, so label_group_filter_sql adds no condition.
  if (!label) return std::optional<NativeEndpointSpec>(std::move(filter));
  auto id = db.catalog().cached_label_id(db.connection(), *label);
  if (!id) return Err(query_error_from_storage(id.error()));
  if (!*id) return std::optional<NativeEndpointSpec>();
  auto groups = db.catalog().cached_label_groups_with_label(db.connection(), **id);
  if (!groups) return Err(query_error_from_storage(groups.error()));
  if (groups->empty()) return std::optional<NativeEndpointSpec>();
  filter.any_label = false;
  filter.label_group_ids = std::move(*groups);
  return std::optional<NativeEndpointSpec>(std::move(filter));
}

std::string label_group_filter_sql(std::string_view alias, const NativeEndpointSpec& endpoint) {
  if (endpoint.any_label) return {};
  // With alias n and groups 3 and 7 the added line reads AND n.label_group_id IN (3, 7).
  std::string alias_sql = is_plain_identifier(alias) ? std::string(alias) : sql_quote_ident(alias);
  return fmt::format("\n AND {}.label_group_id IN ({})", alias_sql, join_comma_space(endpoint.label_group_ids));
}

}  // namespace nuxo::core
