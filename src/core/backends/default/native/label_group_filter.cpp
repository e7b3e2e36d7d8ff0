#include "core/backends/default/native/label_group_filter.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {
std::string label_group_filter_sql(std::string_view alias, const NativeEndpointSpec& endpoint) {
  if (endpoint.any_label) return {};
  std::string alias_sql = is_plain_identifier(alias) ? std::string(alias) : sql_quote_ident(alias);
  return fmt::format("\n AND {}.label_group_id IN ({})", alias_sql, join_comma_space(endpoint.label_group_ids));
}

}  // namespace nuxo::core
