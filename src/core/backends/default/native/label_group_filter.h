#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/native/native_endpoint.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The label groups a node of `label` lies in (only any_label and
// label_group_ids are set): every group when no label is asked for; nothing
// when the label is unknown or in no group, since then no node matches.
[[nodiscard]] Result<std::optional<NativeEndpointSpec>, QueryError> resolve_label_group_filter(
    Database& db, std::optional<std::string_view> label);

// "" when the endpoint allows any label; otherwise a line break and
// " AND {alias}.label_group_id IN ({ids})". An alias that is not a plain
// identifier is written quoted.
std::string label_group_filter_sql(std::string_view alias, const NativeEndpointSpec& endpoint);

}  // namespace nuxo::core
