#pragma once
// The invalid-query error that the lowerings and SQL writers refuse a
// construct with.

#include <string>
#include <string_view>

#include "core/errors.h"

namespace nuxo::core {

inline QueryError refuse(std::string_view message) { return QueryError::invalid_query(std::string(message)); }

}  // namespace nuxo::core
