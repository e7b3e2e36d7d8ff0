#pragma once

#include <string>
#include <string_view>

#include "core/backends/default/native/native_endpoint.h"

namespace nuxo::core {

// "" when the endpoint allows any label; otherwise a line break and
// " AND {alias}.label_group_id IN ({ids})". An alias that is not a plain
// identifier is written quoted.
std::string label_group_filter_sql(std::string_view alias, const NativeEndpointSpec& endpoint);

}  // namespace nuxo::core
